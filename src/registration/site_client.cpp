#include "registration/site_client.h"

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

// A host's text object as the storage of a Text on this side. Only this side
// appends to the object while it holds it, so its length is known here; its data
// are asked for each time, as the host may move them.
class RemoteTextStorage final : public Text::Storage {
 public:
  // Takes over the reference to `text`, also when it raises.
  explicit RemoteTextStorage(IPageText* text) : text_(text) {
    std::uint64_t length = 0;
    const HRESULT hr = text_->GetLength(&length);
    if (Failed(hr)) {
      text_->Release();
      throw Failure(FailureFromHresult(hr));
    }
    size_ = static_cast<std::size_t>(length);
  }
  RemoteTextStorage(const RemoteTextStorage&) = delete;
  RemoteTextStorage& operator=(const RemoteTextStorage&) = delete;
  ~RemoteTextStorage() override { text_->Release(); }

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
  }
  IPageText* text() const { return text_; }

 private:
  IPageText* text_;
  std::size_t size_ = 0;
};

}  // namespace

SiteClient::SiteClient(IPageSite* site) : site_(site) {
  site_->AddRef();
  if (Failed(site_->QueryInterface(IID_IPageProgress, reinterpret_cast<void**>(&progress_)))) {
    progress_ = nullptr;
  }
  if (Failed(site_->QueryInterface(IID_IPageStaging, reinterpret_cast<void**>(&staging_)))) {
    staging_ = nullptr;
  }
}

SiteClient::~SiteClient() {
  if (staging_ != nullptr) staging_->Release();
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
  return Text(std::make_shared<RemoteTextStorage>(text));
}

void SiteClient::WriteValue(Element element, Text value) {
  const auto id = static_cast<std::int32_t>(element);
  // The host's own object, holding exactly this value: hand it back as it is.
  if (const auto* storage = dynamic_cast<const RemoteTextStorage*>(value.storage());
      storage != nullptr && storage->size() == value.size()) {
    Check(site_->WriteValue(id, storage->text()));
    return;
  }
  IPageText* text = nullptr;
  Check(site_->CreateText(value.view().data(), value.size(), &text));
  if (text == nullptr) throw Failure(failure_code::kAutomationError);
  struct Owner {
    IPageText* t;
    ~Owner() { t->Release(); }
  } owner{text};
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
