#include "registration/site_client.h"

#include <algorithm>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/failure/failure.h"

namespace brumo01::registration {

using namespace brumo01::com;

namespace {

void RaiseIfFailed(HRESULT hr) {
  if (Failed(hr)) throw Failure(FailureFromHresult(hr));
}

// A BSTR for a call to the site; raises out of memory instead of passing null.
class BstrArgument {
 public:
  explicit BstrArgument(std::u16string_view text) : text_(text) {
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
  RemoteTextStorage() = default;

  // Holds `text`, and the pool while it does; lets go of both when it raises.
  void Attach(Ref<IPageText> text, Ref<RemoteTexts> pool) {
    text_ = std::move(text);
    std::uint64_t length = 0;
    if (const HRESULT hr = text_->GetLength(&length); Failed(hr)) {
      Detach();
      throw Failure(FailureFromHresult(hr));
    }
    size_ = static_cast<std::size_t>(length);
    if (Failed(text_->QueryInterface(IID_IPageTextAnsi, ansi_.out_void()))) ansi_.reset();
    if (!ansi_ || Failed(text_->QueryInterface(IID_IPageTextPieces, pieces_.out_void()))) {
      pieces_.reset();
    }
    form_ = ansi_ ? Form::kUnknown : Form::kUtf16;
    pool_ = std::move(pool);
  }
  void Detach() noexcept {
    pieces_.reset();
    ansi_.reset();
    text_.reset();
  }

  // Asked for only when wanted: an append of bytes needs not know it.
  bool narrow() const override {
    if (form_ == Form::kUnknown) form_ = Narrow() ? Form::kBytes : Form::kUtf16;
    return form_ == Form::kBytes;
  }
  const char* bytes() const override {
    const auto [ansi, data] = AnsiData();
    if (!ansi || (data == nullptr && size_ != 0)) throw Failure(failure_code::kAutomationError);
    return data;
  }
  const char16_t* data() const override {
    const OLECHAR* data = nullptr;
    RaiseIfFailed(text_->GetData(&data));
    if (data == nullptr && size_ != 0) throw Failure(failure_code::kAutomationError);
    return data;
  }
  std::size_t size() const override { return size_; }
  void Append(std::u16string_view s) override {
    RaiseIfFailed(text_->Append(s.data(), s.size()));
    size_ += s.size();
    // A character outside the code page turns the host's text into UTF-16.
    if (form_ == Form::kBytes) form_ = Form::kUnknown;
  }
  void AppendAnsi(std::string_view bytes) override {
    if (ansi_) {
      RaiseIfFailed(ansi_->AppendAnsi(bytes.data(), bytes.size()));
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
    if (ansi_) ansi_->Reserve(units);
  }
  Text::PieceTaking piece_taking() const override {
    return pieces_ ? Text::PieceTaking::kHolds : Text::PieceTaking::kCopies;
  }
  // `owner` crosses as it is: the host's text holds a reference to it, and, one of
  // the library's counted objects, it keeps the library loaded while it is held.
  void AppendAnsiKept(std::string_view bytes, IUnknown* owner) override {
    if (!pieces_ || owner == nullptr) {
      AppendAnsi(bytes);
      return;
    }
    RaiseIfFailed(pieces_->AppendKept(bytes.data(), bytes.size(), owner));
    size_ += bytes.size();
  }
  void AnsiPieces(std::size_t units, std::vector<std::string_view>& out) const override {
    if (!pieces_) {
      Text::Storage::AnsiPieces(units, out);
      return;
    }
    std::uint64_t count = 0;
    RaiseIfFailed(pieces_->GetPieceCount(&count));
    for (std::uint64_t i = 0; i < count && units > 0; ++i) {
      const char* data = nullptr;
      std::uint64_t n = 0;
      RaiseIfFailed(pieces_->GetPiece(i, &data, &n));
      if (data == nullptr && n != 0) throw Failure(failure_code::kAutomationError);
      const std::size_t taken = std::min(units, static_cast<std::size_t>(n));
      out.emplace_back(data, taken);
      units -= taken;
    }
    if (units > 0) throw Failure(failure_code::kAutomationError);
  }
  IPageText* text() const { return text_.get(); }

 private:
  friend class brumo01::registration::RemoteTexts;
  ~RemoteTextStorage() override { Detach(); }
  void Dispose() noexcept override;

  // The form alone, where the host can tell it without its bytes in one block.
  bool Narrow() const {
    if (!pieces_) return AnsiData().first;
    VARIANT_BOOL ansi = VARIANT_FALSE;
    RaiseIfFailed(pieces_->GetForm(&ansi));
    return ansi != VARIANT_FALSE;
  }
  std::pair<bool, const char*> AnsiData() const {
    VARIANT_BOOL ansi = VARIANT_FALSE;
    const char* data = nullptr;
    RaiseIfFailed(ansi_->GetAnsiData(&ansi, &data));
    return {ansi != VARIANT_FALSE, data};
  }

  Ref<RemoteTexts> pool_;  // held while a Text holds this storage, which then goes back to it
  Ref<IPageText> text_;
  Ref<IPageTextAnsi> ansi_;
  Ref<IPageTextPieces> pieces_;
  std::size_t size_ = 0;
  enum class Form { kUnknown, kBytes, kUtf16 };
  mutable Form form_ = Form::kUtf16;
};

}  // namespace

// The storages of values read from the site, kept for reuse once let go, so that
// reading the text area once a record allocates nothing. Held (Ref) by the site
// client and by each storage a Text holds, so it goes with the last of them; the
// storages it keeps for reuse do not hold it. Not counted atomically: like the
// values, it is used on the page's thread only.
class RemoteTexts {
 public:
  RemoteTexts(const RemoteTexts&) = delete;
  RemoteTexts& operator=(const RemoteTexts&) = delete;

  static Ref<RemoteTexts> Create() { return Ref<RemoteTexts>(new RemoteTexts()); }
  void AddRef() noexcept { ++holds_; }
  void Release() noexcept {
    if (--holds_ == 0) delete this;
  }

  // A storage holding `text`; lets go of `text` when it raises.
  RemoteTextStorage* Take(Ref<IPageText> text) {
    RemoteTextStorage* storage = nullptr;
    if (free_.empty()) {
      storage = new (std::nothrow) RemoteTextStorage();
      if (storage == nullptr) throw Failure(failure_code::kOutOfMemory);
    } else {
      storage = free_.back();
      free_.pop_back();
    }
    try {
      storage->Attach(std::move(text), Ref<RemoteTexts>::Share(this));
    } catch (...) {
      Keep(storage);
      throw;
    }
    return storage;
  }
  // Keeps `storage`, let go of, for the next value read.
  void Keep(RemoteTextStorage* storage) noexcept {
    if (free_.size() < kKept) {
      free_.push_back(storage);
    } else {
      delete storage;
    }
  }

 private:
  static constexpr std::size_t kKept = 4;
  RemoteTexts() { free_.reserve(kKept); }
  ~RemoteTexts() {
    for (RemoteTextStorage* storage : free_) delete storage;
  }

  std::size_t holds_ = 1;  // the creator's
  std::vector<RemoteTextStorage*> free_;
};

namespace {

void RemoteTextStorage::Dispose() noexcept {
  Detach();
  // The pool may go with this hold, and this storage with it.
  const Ref<RemoteTexts> pool = std::move(pool_);
  pool->Keep(this);
}

}  // namespace

SiteClient::SiteClient(IPageSite* site)
    : site_(Ref<IPageSite>::Share(site)), values_(RemoteTexts::Create()) {
  if (Failed(site_->QueryInterface(IID_IPageProgress, progress_.out_void()))) progress_.reset();
  if (Failed(site_->QueryInterface(IID_IPageStaging, staging_.out_void()))) staging_.reset();
  if (Failed(site_->QueryInterface(IID_IPageNotices, notices_.out_void()))) notices_.reset();
}

SiteClient::~SiteClient() = default;

// Only an observation: what the site answers changes nothing here.
void SiteClient::OnReading(std::uint64_t bytes_read, std::uint64_t fields) noexcept {
  progress_->OnReading(bytes_read, fields);
}

void SiteClient::OnConverting(std::uint64_t walked, std::uint64_t count,
                              std::uint64_t records) noexcept {
  progress_->OnConverting(walked, count, records);
}

template <typename Call>
void SiteClient::Tell(std::u16string_view file, Call call) noexcept {
  // A notice that cannot cross (no memory for the name) is a notice not given.
  const Bstr name(file);
  if (name.get() == nullptr) return;
  call(*notices_.get(), name.get());
}

void SiteClient::OnSettingsNotWritten(std::u16string_view file) noexcept {
  Tell(file, [](IPageNotices& notices, BSTR name) { notices.OnSettingsNotWritten(name); });
}

void SiteClient::OnRecordsAdded(std::u16string_view file, std::uint64_t records) noexcept {
  Tell(file,
       [records](IPageNotices& notices, BSTR name) { notices.OnRecordsAdded(name, records); });
}

void SiteClient::OnSaving(std::u16string_view file) noexcept {
  Tell(file, [](IPageNotices& notices, BSTR name) { notices.OnSaving(name); });
}

void SiteClient::OnSaved(std::u16string_view file, std::uint64_t bytes) noexcept {
  Tell(file, [bytes](IPageNotices& notices, BSTR name) { notices.OnSaved(name, bytes); });
}

std::optional<std::string> SiteClient::FindStaged(std::u16string_view name) {
  if (!staging_) return std::nullopt;
  Bstr path;
  const HRESULT hr = staging_->FindStaged(BstrArgument(name).get(), path.out());
  RaiseIfFailed(hr);
  if (hr == S_FALSE) return std::nullopt;
  return codepage::ToUtf8(path.view());
}

Text SiteClient::ReadValue(Element element) {
  Ref<IPageText> text;
  RaiseIfFailed(site_->ReadValue(static_cast<std::int32_t>(element), text.out()));
  if (!text) throw Failure(failure_code::kAutomationError);
  return Text(values_->Take(std::move(text)));
}

void SiteClient::WriteValue(Element element, Text value) {
  const auto id = static_cast<std::int32_t>(element);
  // The host's own object, holding exactly this value: hand it back as it is.
  if (Text::Storage* base = value.storage();
      base != nullptr && typeid(*base) == typeid(RemoteTextStorage) &&
      static_cast<const RemoteTextStorage*>(base)->size() == value.size()) {
    const auto* storage = static_cast<const RemoteTextStorage*>(base);
    RaiseIfFailed(site_->WriteValue(id, storage->text()));
    return;
  }
  Ref<IPageText> text;
  // In its one-byte form where it has one and the host takes it.
  if (value.narrow() && !value.empty()) {
    RaiseIfFailed(site_->CreateText(nullptr, 0, text.out()));
    if (!text) throw Failure(failure_code::kAutomationError);
    Ref<IPageTextAnsi> ansi;
    if (Succeeded(text->QueryInterface(IID_IPageTextAnsi, ansi.out_void()))) {
      RaiseIfFailed(ansi->AppendAnsi(value.ansi().data(), value.size()));
      RaiseIfFailed(site_->WriteValue(id, text.get()));
      return;
    }
    RaiseIfFailed(text->Append(value.view().data(), value.size()));
    RaiseIfFailed(site_->WriteValue(id, text.get()));
    return;
  }
  RaiseIfFailed(site_->CreateText(value.view().data(), value.size(), text.out()));
  if (!text) throw Failure(failure_code::kAutomationError);
  RaiseIfFailed(site_->WriteValue(id, text.get()));
}

void SiteClient::ShowMessage(std::u16string_view text, int style, std::u16string_view title) {
  RaiseIfFailed(site_->ShowMessage(BstrArgument(text).get(), style, BstrArgument(title).get()));
}

std::u16string SiteClient::AskText(std::u16string_view prompt, std::u16string_view title,
                                   std::u16string_view default_text) {
  Bstr answer;
  RaiseIfFailed(site_->AskText(BstrArgument(prompt).get(), BstrArgument(title).get(),
                               BstrArgument(default_text).get(), answer.out()));
  return std::u16string(answer.view());
}

std::u16string SiteClient::ComponentFolder() {
  Bstr path;
  RaiseIfFailed(site_->ComponentFolder(path.out()));
  return std::u16string(path.view());
}

bool SiteClient::FolderExists(std::u16string_view path) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  RaiseIfFailed(site_->FolderExists(BstrArgument(path).get(), &exists));
  return exists != VARIANT_FALSE;
}

}  // namespace brumo01::registration
