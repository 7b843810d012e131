// The site as the component sees it (SiteClient) over the site a host offers
// (SiteAdapter), both in this process, with a MemoryHost behind them.
#include "registration/site_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "host/memory_host.h"
#include "hosting/site_adapter.h"
#include "platform/com/hresult.h"
#include "platform/failure/failure.h"
#include "platform/files/staged_names.h"
#include "testing/kept_bytes.h"
#include "testing/replaced_allocator.h"

// Every allocation of this test program, counted.
namespace {
std::atomic<long> allocations{0};
}  // namespace

bool brumo01::testing::AllowAllocation() noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return true;
}

namespace brumo01::registration {
namespace {

using namespace brumo01::com;

// Forwards to a site and counts the texts that had to be created (copied) whole.
class CountingSite final : public IPageSite {
 public:
  explicit CountingSite(IPageSite* inner) : inner_(inner) {}
  HRESULT BRUMO01_COM_CALL QueryInterface(REFIID riid, void** ppv) override {
    return inner_->QueryInterface(riid, ppv);
  }
  ULONG BRUMO01_COM_CALL AddRef() override { return ++refs_; }
  ULONG BRUMO01_COM_CALL Release() override { return --refs_; }  // lives on the test's stack
  HRESULT BRUMO01_COM_CALL ReadValue(std::int32_t e, IPageText** pp) override {
    return inner_->ReadValue(e, pp);
  }
  HRESULT BRUMO01_COM_CALL WriteValue(std::int32_t e, IPageText* p) override {
    return inner_->WriteValue(e, p);
  }
  HRESULT BRUMO01_COM_CALL CreateText(const OLECHAR* data, std::uint64_t units,
                                      IPageText** pp) override {
    ++created;
    created_units += units;
    return inner_->CreateText(data, units, pp);
  }
  HRESULT BRUMO01_COM_CALL ShowMessage(BSTR t, std::int32_t s, BSTR title) override {
    return inner_->ShowMessage(t, s, title);
  }
  HRESULT BRUMO01_COM_CALL AskText(BSTR p, BSTR t, BSTR d, BSTR* a) override {
    return inner_->AskText(p, t, d, a);
  }
  HRESULT BRUMO01_COM_CALL ComponentFolder(BSTR* p) override { return inner_->ComponentFolder(p); }
  HRESULT BRUMO01_COM_CALL FolderExists(BSTR p, VARIANT_BOOL* e) override {
    return inner_->FolderExists(p, e);
  }

  int created = 0;
  std::uint64_t created_units = 0;
  ULONG refs_ = 1;

 private:
  IPageSite* inner_;
};

class SiteClientTest : public ::testing::Test {
 protected:
  void SetUp() override { host_site_ = hosting::SiteAdapter::Create(memory_); }
  void TearDown() override { host_site_->Release(); }

  MemoryHost memory_;
  hosting::SiteAdapter* host_site_ = nullptr;
};

// The converter's pattern: read the text area, write back old value + record.
// Nothing is ever created whole and every read shares the one buffer of the value
// before it: each round costs the record only, and the text area is held once, one
// byte a character until a record brings a character outside the code page.
TEST_F(SiteClientTest, AppendingToTheTextAreaCrossesOnlyTheRecord) {
  struct Case {
    const char* name;
    bool ansi;      // records appended as code page bytes
    int wide_from;  // the round from which records hold U+0109 (-1: none)
  } cases[] = {
      {"UTF-16 records", false, -1},
      {"code page records", true, -1},
      {"a character outside the code page half way", true, 1000},
      {"UTF-16 records, one outside the code page", false, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_.set_value(Element::kTxtBuffer, u"");
    CountingSite counting(host_site_);
    std::u16string expected;
    {
      SiteClient site(&counting);
      Text previous;
      for (int i = 0; i < 2000; ++i) {
        Text value = site.ReadValue(Element::kTxtBuffer);
        ASSERT_EQ(value, expected) << i;
        const bool wide = c.wide_from >= 0 && i >= c.wide_from;
        ASSERT_EQ(value.narrow(), c.wide_from < 0 || i <= c.wide_from) << i;
        if (i >= 2 && value.narrow()) {
          ASSERT_EQ(value.ansi().data(), previous.ansi().data()) << "round " << i << " copied";
        } else if (i > c.wide_from + 1 && !value.narrow()) {
          ASSERT_EQ(value.view().data(), previous.view().data()) << "round " << i << " copied";
        }
        previous = value;
        const std::string letter(1, static_cast<char>('A' + i % 26));
        const std::u16string record = u"empresa " + std::u16string(1, char16_t(u'A' + i % 26)) +
                                      (wide ? u"\u0109" : u"") + u"<br>";
        expected += record;
        if (c.ansi && !wide) {
          value.AppendAnsi("empresa " + letter + "<br>");
        } else {
          value.Append(record);
        }
        site.WriteValue(Element::kTxtBuffer, value);
      }
      EXPECT_EQ(counting.created, 0);
      EXPECT_EQ(counting.created_units, 0u);
    }
    EXPECT_EQ(memory_.value(Element::kTxtBuffer), expected);
    EXPECT_EQ(counting.refs_, 1u) << "the site host gave its reference back";
  }
}

// Once the first rounds have made the objects they reuse, a record's round trip
// across the boundary (and through the host's site) allocates nothing.
TEST_F(SiteClientTest, ARecordsRoundTripAllocatesNothing) {
  SiteClient site(host_site_);
  const auto round = [&] {
    Text value = site.ReadValue(Element::kTxtBuffer);
    value.AppendAnsi("0001,Alfa Ltda,01000-000<br>");
    site.WriteValue(Element::kTxtBuffer, std::move(value));
  };
  for (int i = 0; i < 3; ++i) round();
  Text reserved = site.ReadValue(Element::kTxtBuffer);
  reserved.Reserve(std::size_t{1} << 20);  // the text area's growth is not the round trip's
  reserved = Text();
  const long before = allocations.load();
  for (int i = 0; i < 1000; ++i) round();
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_EQ(memory_.value(Element::kTxtBuffer).size(), 1003u * 28);
}

// An import's records cross as pieces held where they lie, a round trip a record:
// a run of one owner's bytes that follow each other stays one piece, and the host's
// list of pieces grows by more than a slot at a time, so that neither costs an
// allocation a record.
TEST_F(SiteClientTest, RecordsHeldAsPiecesCrossWithoutAnAllocationEach) {
  constexpr std::size_t kRecords = 20000;
  const std::string record = "0001,Alfa Ltda,01000-000<br>";
  struct Case {
    const char* name;
    std::size_t gap;     // bytes between one record and the next in their owner's memory
    std::size_t pieces;  // that the text area then holds
  } cases[] = {
      {"records back to back", 0, 1},
      {"records apart", 1, kRecords},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    for (std::size_t i = 0; i < kRecords; ++i) bytes += record + std::string(c.gap, '|');
    testing::KeptBytes kept(bytes);
    const std::size_t step = record.size() + c.gap;
    memory_.set_value(Element::kTxtBuffer, u"");
    {
      SiteClient site(host_site_);
      const auto round = [&](std::size_t i) {
        Text value = site.ReadValue(Element::kTxtBuffer);
        ASSERT_TRUE(value.KeepsPieces());
        value.AppendAnsiKept(kept.bytes(i * step, record.size()), &kept);
        site.WriteValue(Element::kTxtBuffer, std::move(value));
      };
      for (std::size_t i = 0; i < 3; ++i) round(i);
      const long before = allocations.load();
      for (std::size_t i = 3; i < kRecords; ++i) round(i);
      EXPECT_LT(allocations.load() - before, static_cast<long>(kRecords / 100));
    }
    const Text area = memory_.ReadValue(Element::kTxtBuffer);
    EXPECT_EQ(area.AnsiPieces().size(), c.pieces);
    EXPECT_EQ(kept.holds(), c.pieces);
    EXPECT_EQ(area.size(), kRecords * record.size());
    memory_.set_value(Element::kTxtBuffer, u"");
  }
}

TEST_F(SiteClientTest, ValuesChangedBehindTheComponentAreReadAfresh) {
  SiteClient site(host_site_);
  memory_.set_value(Element::kTxtBuffer, u"um");
  Text value = site.ReadValue(Element::kTxtBuffer);
  value.Append(u" dois");
  site.WriteValue(Element::kTxtBuffer, value);
  memory_.set_value(Element::kTxtBuffer, u"outro");  // the person typed into the area
  EXPECT_EQ(site.ReadValue(Element::kTxtBuffer).view(), u"outro");
  // A copy that diverged from the mirrored value is written whole, not appended.
  Text stale = value;
  Text fresh = site.ReadValue(Element::kTxtBuffer);
  stale.Append(u" três");
  site.WriteValue(Element::kTxtBuffer, stale);
  EXPECT_EQ(memory_.value(Element::kTxtBuffer), u"um dois três");
  fresh.Append(u"!");
  site.WriteValue(Element::kTxtBuffer, fresh);
  EXPECT_EQ(memory_.value(Element::kTxtBuffer), u"outro!");
  site.WriteValue(Element::kTxtNomearq, Text());
  EXPECT_EQ(site.ReadValue(Element::kTxtNomearq).view(), u"");
}

TEST_F(SiteClientTest, EveryServiceCrossesAndHostFailuresKeepTheirCode) {
  SiteClient site(host_site_);
  memory_.component_folder = u"/opt/brumo01";
  memory_.answers = {u"C:\\Pelvar"};
  EXPECT_EQ(site.ComponentFolder(), u"/opt/brumo01");
  EXPECT_EQ(site.AskText(u"Informe", u"varzel", u"D:\\x"), u"C:\\Pelvar");
  EXPECT_EQ(site.AskText(u"Informe", u"varzel", u""), u"") << "Cancel";
  ASSERT_EQ(memory_.questions.size(), 2u);
  EXPECT_EQ(memory_.questions[0].default_text, u"D:\\x");
  site.ShowMessage(u"Pasta não encontrada!", 16, u"varzel");
  EXPECT_EQ(memory_.messages.at(0), (MemoryHost::Message{u"Pasta não encontrada!", 16, u"varzel"}));
  EXPECT_TRUE(site.FolderExists(u"/"));
  EXPECT_FALSE(site.FolderExists(u"/nonexistent/brumo01"));

  memory_.FailRead(Element::kTxtNomearq, 1, failure_code::kPathNotFound);
  memory_.FailWrite(Element::kTxtBuffer, 1, failure_code::kOutOfMemory);
  try {
    site.ReadValue(Element::kTxtNomearq);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), failure_code::kPathNotFound);
  }
  try {
    site.WriteValue(Element::kTxtBuffer, Text(u"x"));
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), failure_code::kOutOfMemory);
  }
}

// The pools of text objects go with the last holder, whichever it is: values read
// through the site stay whole and usable after the site client and the site went.
TEST_F(SiteClientTest, ValuesOutliveTheSiteClientAndTheSite) {
  memory_.set_value(Element::kTxtBuffer, u"um");
  memory_.set_value(Element::kTxtNomearq, u"rel.txt");
  Text first;
  Text second;
  {
    SiteClient site(host_site_);
    first = site.ReadValue(Element::kTxtBuffer);
    second = site.ReadValue(Element::kTxtNomearq);
    Text dropped = site.ReadValue(Element::kTxtBuffer);
  }
  host_site_->Release();
  host_site_ = hosting::SiteAdapter::Create(memory_);
  first.Append(u" dois");
  EXPECT_EQ(first.view(), u"um dois");
  EXPECT_EQ(second.view(), u"rel.txt");
  first = Text();
  EXPECT_EQ(second.size(), 7u);
}

// The staged names a host gives its site reach the component one name at a time;
// a site without them stages nothing, and a failure of the host's table is the
// lookup's failure.
TEST_F(SiteClientTest, StagedNamesCrossOneNameAtATime) {
  files::StagedNames staged;
  staged.Set(u"C:\\fakepath\\rel.txt", "/tmp/stage/upload-1");
  staged.Set(u"C:\\fakepath\\b\u00e1d.txt", std::string("/tmp/stage/\xff-2"));
  hosting::SiteAdapter* staging_site = hosting::SiteAdapter::Create(memory_, nullptr, &staged);
  {
    SiteClient site(staging_site);
    EXPECT_EQ(site.FindStaged(u"C:\\fakepath\\rel.txt"), "/tmp/stage/upload-1");
    // A copy's path that is not UTF-8 crosses unchanged.
    EXPECT_EQ(site.FindStaged(u"C:\\fakepath\\b\u00e1d.txt"), std::string("/tmp/stage/\xff-2"));
    EXPECT_EQ(site.FindStaged(u"C:\\fakepath\\REL.txt"), std::nullopt);
    EXPECT_EQ(SiteClient(host_site_).FindStaged(u"C:\\fakepath\\rel.txt"), std::nullopt);
  }
  staging_site->Release();

  struct Failing final : files::StagedNameSource {
    std::optional<std::string> FindStaged(std::u16string_view) override {
      throw Failure(failure_code::kIoError);
    }
  } failing;
  staging_site = hosting::SiteAdapter::Create(memory_, nullptr, &failing);
  {
    SiteClient site(staging_site);
    try {
      site.FindStaged(u"C:\\fakepath\\rel.txt");
      FAIL() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), failure_code::kIoError);
    }
  }
  staging_site->Release();
}

TEST_F(SiteClientTest, SiteAdapterRefusesNullPointers) {
  IPageText* text = nullptr;
  EXPECT_EQ(host_site_->ReadValue(4098, nullptr), E_POINTER);
  EXPECT_EQ(host_site_->WriteValue(4098, nullptr), E_POINTER);
  EXPECT_EQ(host_site_->CreateText(nullptr, 3, &text), E_POINTER);
  EXPECT_EQ(host_site_->AskText(nullptr, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(host_site_->ComponentFolder(nullptr), E_POINTER);
  EXPECT_EQ(host_site_->FolderExists(nullptr, nullptr), E_POINTER);
  ASSERT_EQ(host_site_->CreateText(nullptr, 0, &text), S_OK);
  std::uint64_t length = 1;
  EXPECT_EQ(text->GetLength(&length), S_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(text->Append(nullptr, 2), E_POINTER);
  void* other = nullptr;
  EXPECT_EQ(text->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  text->Release();
}

}  // namespace
}  // namespace brumo01::registration
