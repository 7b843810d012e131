#include "registration/site_client.h"

#include <memory>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"

namespace brumo01::registration {

using namespace brumo01::com;

namespace {

void Check(HRESULT hr) {
  if (Failed(hr)) throw Failure(FailureFromHresult(hr));
}

// A BSTR for a call to the site; raises out of memory instead of passing null.
class Arg {
 public:
  explicit Arg(std::u16string_view text) : text_(text) {
    if (text_.get() == nullptr) throw Failure(failure_code::kOutOfMemory);
  }
  BSTR get() const { return text_.get(); }

 private:
  Bstr text_;
};

// A host's text object as the storage of a Text on this side, in its one-byte
// form when it offers one. Only this side appends to the object while it holds it,
// so its length and form are known here; its data are asked for each time, as the
// host may move them. When the last Text lets it go, it lets go of the host's
// object and goes back to its pool, for the next value read.
class RemoteTextStorage final : public Text::Storage {
 public:
  explicit RemoteTextStorage(RemoteTexts* pool) : pool_(pool) {}

  // Holds `text`, taking over the reference, also when it raises.
  void Attach(IPageText* text) {
    text_ = text;
    std::uint64_t length = 0;
    if (const HRESULT hr = text_->GetLength(&length); Failed(hr)) {
      Detach();
      throw Failure(FailureFromHresult(hr));
    }
    size_ = static_cast<std::size_t>(length);
    if (Failed(text_->QueryInterface(IID_IPageTextAnsi, reinterpret_cast<void**>(&ansi_)))) {
      ansi_ = nullptr;
    }
    form_ = ansi_ != nullptr ? Form::kUnknown : Form::kUtf16;
  }
  void Detach() noexcept {
    if (ansi_ != nullptr) ansi_->Release();
    if (text_ != nullptr) text_->Release();
    ansi_ = nullptr;
    text_ = nullptr;
  }

  // Asked for only when wanted: an append of bytes needs not know it.
  bool narrow() const override {
    if (form_ == Form::kUnknown) form_ = AnsiData().first ? Form::kBytes : Form::kUtf16;
    return form_ == Form::kBytes;
  }
  const char* bytes() const override {
    const auto [ansi, data] = AnsiData();
    if (!ansi || (data == nullptr && size_ != 0)) throw Failure(failure_code::kAutomationError);
    return data;
  }
  const char16_t* data() const override {
    const OLECHAR* data = nullptr;
    Check(text_->GetData(&data));
    if (data == nullptr && size_ != 0) throw Failure(failure_code::kAutomationError);
    return data;
  }
  std::size_t size() const override { return size_; }
  void Append(std::u16string_view s) override {
    Check(text_->Append(s.data(), s.size()));
    size_ += s.size();
    // A character outside the code page turns the host's text into UTF-16.
    if (form_ == Form::kBytes) form_ = Form::kUnknown;
  }
  void AppendAnsi(std::string_view bytes) override {
    if (ansi_ != nullptr) {
      Check(ansi_->AppendAnsi(bytes.data(), bytes.size()));
      size_ += bytes.size();
      return;
    }
    // A host without the one-byte form takes UTF-16, a piece at a time.
    constexpr std::size_t kPiece = 4096;
    std::u16string units;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      units.clear();
      codepage::AppendDecoded(bytes.substr(at, kPiece), units);
      Append(units);
    }
  }
  void Reserve(std::size_t units) override {
    // Only a hint: what the host answers changes nothing here.
    if (ansi_ != nullptr) ansi_->Reserve(units);
  }
  IPageText* text() const { return text_; }

 private:
  friend class brumo01::registration::RemoteTexts;
  ~RemoteTextStorage() override { Detach(); }
  void Dispose() noexcept override;

  std::pair<bool, const char*> AnsiData() const {
    VARIANT_BOOL ansi = VARIANT_FALSE;
    const char* data = nullptr;
    Check(ansi_->GetAnsiData(&ansi, &data));
    return {ansi != VARIANT_FALSE, data};
  }

  RemoteTexts* pool_;
  IPageText* text_ = nullptr;
  IPageTextAnsi* ansi_ = nullptr;
  std::size_t size_ = 0;
  enum class Form { kUnknown, kBytes, kUtf16 };
  mutable Form form_ = Form::kUtf16;
};

}  // namespace

// The storages of values read from the site, kept for reuse once let go, so that
// reading the text area once a record allocates nothing. It lives as long as the
// site client or any storage it handed out, counted by hand: like the values, it
// is used on the page's thread only.
class RemoteTexts {
 public:
  RemoteTexts(const RemoteTexts&) = delete;
  RemoteTexts& operator=(const RemoteTexts&) = delete;

  static RemoteTexts* Create() { return new RemoteTexts(); }
  // Lets go of one hold: the site client's, or a storage's.
  void Drop() noexcept {
    if (--holds_ == 0) delete this;
  }

  // A storage holding `text`, whose reference it takes over, also when it raises.
  RemoteTextStorage* Take(IPageText* text) {
    RemoteTextStorage* storage = nullptr;
    if (free_.empty()) {
      storage = new (std::nothrow) RemoteTextStorage(this);
      if (storage == nullptr) {
        text->Release();
        throw Failure(failure_code::kOutOfMemory);
      }
    } else {
      storage = free_.back();
      free_.pop_back();
    }
    try {
      storage->Attach(text);
    } catch (...) {
      Keep(storage);
      throw;
    }
    ++holds_;
    return storage;
  }
  void GiveBack(RemoteTextStorage* storage) noexcept {
    Keep(storage);
    Drop();
  }

 private:
  static constexpr std::size_t kKept = 4;
  RemoteTexts() { free_.reserve(kKept); }
  ~RemoteTexts() {
    for (RemoteTextStorage* storage : free_) delete storage;
  }
  void Keep(RemoteTextStorage* storage) noexcept {
    if (free_.size() < kKept) {
      free_.push_back(storage);
    } else {
      delete storage;
    }
  }

  std::size_t holds_ = 1;  // the site client's
  std::vector<RemoteTextStorage*> free_;
};

namespace {

void RemoteTextStorage::Dispose() noexcept {
  Detach();
  pool_->GiveBack(this);
}

}  // namespace

SiteClient::SiteClient(IPageSite* site) : site_(site), values_(RemoteTexts::Create()) {
  site_->AddRef();
  if (Failed(site_->QueryInterface(IID_IPageProgress, reinterpret_cast<void**>(&progress_)))) {
    progress_ = nullptr;
  }
  if (Failed(site_->QueryInterface(IID_IPageNotices, reinterpret_cast<void**>(&notices_)))) {
    notices_ = nullptr;
  }
  if (Failed(site_->QueryInterface(IID_IPageStaging, reinterpret_cast<void**>(&staging_)))) {
    staging_ = nullptr;
  }
}

SiteClient::~SiteClient() {
  values_->Drop();
  if (staging_ != nullptr) staging_->Release();
  if (notices_ != nullptr) notices_->Release();
  if (progress_ != nullptr) progress_->Release();
  site_->Release();
}

// Only an observation: what the site answers changes nothing here.
void SiteClient::OnReading(std::uint64_t bytes_read, std::uint64_t fields) noexcept {
  progress_->OnReading(bytes_read, fields);
}

void SiteClient::OnConverting(std::uint64_t walked, std::uint64_t count,
                              std::uint64_t records) noexcept {
  progress_->OnConverting(walked, count, records);
}

void SiteClient::OnSettingsNotWritten(std::u16string_view file) noexcept {
  // A notice that cannot cross (no memory for the name) is a notice not given.
  const Bstr name(file);
  if (name.get() == nullptr) return;
  notices_->OnSettingsNotWritten(name.get());
}

void SiteClient::LoadStaged(files::StagedNames& table) {
  if (staging_ == nullptr) return;
  std::uint32_t count = 0;
  Check(staging_->GetStagedCount(&count));
  for (std::uint32_t i = 0; i < count; ++i) {
    Bstr name;
    Bstr path;
    Check(staging_->GetStaged(i, name.out(), path.out()));
    table.Set(std::u16string(name.view()), files::ToUtf8(path.view()));
  }
}

Text SiteClient::ReadValue(Element element) {
  IPageText* text = nullptr;
  Check(site_->ReadValue(static_cast<std::int32_t>(element), &text));
  if (text == nullptr) throw Failure(failure_code::kAutomationError);
  return Text(values_->Take(text));
}

void SiteClient::WriteValue(Element element, Text value) {
  const auto id = static_cast<std::int32_t>(element);
  // The host's own object, holding exactly this value: hand it back as it is.
  if (Text::Storage* base = value.storage();
      base != nullptr && typeid(*base) == typeid(RemoteTextStorage) &&
      static_cast<const RemoteTextStorage*>(base)->size() == value.size()) {
    const auto* storage = static_cast<const RemoteTextStorage*>(base);
    Check(site_->WriteValue(id, storage->text()));
    return;
  }
  IPageText* text = nullptr;
  struct Owner {
    IUnknown* t = nullptr;
    ~Owner() {
      if (t != nullptr) t->Release();
    }
  } owner, ansi_owner;
  // In its one-byte form where it has one and the host takes it.
  if (value.narrow() && !value.empty()) {
    Check(site_->CreateText(nullptr, 0, &text));
    if (text == nullptr) throw Failure(failure_code::kAutomationError);
    owner.t = text;
    IPageTextAnsi* ansi = nullptr;
    if (Succeeded(text->QueryInterface(IID_IPageTextAnsi, reinterpret_cast<void**>(&ansi)))) {
      ansi_owner.t = ansi;
      Check(ansi->AppendAnsi(value.ansi().data(), value.size()));
      Check(site_->WriteValue(id, text));
      return;
    }
    Check(text->Append(value.view().data(), value.size()));
    Check(site_->WriteValue(id, text));
    return;
  }
  Check(site_->CreateText(value.view().data(), value.size(), &text));
  if (text == nullptr) throw Failure(failure_code::kAutomationError);
  owner.t = text;
  Check(site_->WriteValue(id, text));
}

void SiteClient::ShowMessage(std::u16string_view text, int style, std::u16string_view title) {
  Check(site_->ShowMessage(Arg(text).get(), style, Arg(title).get()));
}

std::u16string SiteClient::AskText(std::u16string_view prompt, std::u16string_view title,
                                   std::u16string_view default_text) {
  Bstr answer;
  Check(site_->AskText(Arg(prompt).get(), Arg(title).get(), Arg(default_text).get(), answer.out()));
  return std::u16string(answer.view());
}

std::u16string SiteClient::ComponentFolder() {
  Bstr path;
  Check(site_->ComponentFolder(path.out()));
  return std::u16string(path.view());
}

bool SiteClient::FolderExists(std::u16string_view path) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  Check(site_->FolderExists(Arg(path).get(), &exists));
  return exists != VARIANT_FALSE;
}

}  // namespace brumo01::registration
