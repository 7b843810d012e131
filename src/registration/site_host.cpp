#include "registration/site_host.h"

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/files/failure.h"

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

// The current data pointer of a text; null for an empty one.
const OLECHAR* DataOf(IPageText* text) {
  const OLECHAR* data = nullptr;
  Check(text->GetData(&data));
  return data;
}

}  // namespace

SiteHost::SiteHost(IPageSite* site) : site_(site) { site_->AddRef(); }

SiteHost::~SiteHost() {
  for (auto& [element, mirror] : mirrors_) {
    if (mirror.text != nullptr) mirror.text->Release();
  }
  site_->Release();
}

void SiteHost::Remember(Mirror& mirror, IPageText* text, std::uint64_t length, Text local) {
  if (text != mirror.text) {
    text->AddRef();
    if (mirror.text != nullptr) mirror.text->Release();
    mirror.text = text;
  }
  mirror.length = length;
  mirror.local = std::move(local);
}

Text SiteHost::ReadValue(Element element) {
  IPageText* text = nullptr;
  Check(site_->ReadValue(static_cast<std::int32_t>(element), &text));
  if (text == nullptr) throw Failure(kAutomationErrorCode);
  struct Owner {
    IPageText* t;
    ~Owner() { t->Release(); }
  } owner{text};
  std::uint64_t length = 0;
  Check(text->GetLength(&length));
  const OLECHAR* data = DataOf(text);
  Mirror& mirror = mirrors_[element];
  Text value;
  // Both texts are alive now, so equal data pointers mean one shared buffer, of
  // which the mirrored value is a prefix: only what the host appended since is new.
  if (mirror.text != nullptr && data != nullptr && data == DataOf(mirror.text) &&
      length >= mirror.length) {
    value = mirror.local;
    value.Append(std::u16string_view(data + mirror.length, length - mirror.length));
  } else {
    value = Text(std::u16string_view(data, length));
  }
  Remember(mirror, text, length, value);
  return value;
}

void SiteHost::WriteValue(Element element, Text value) {
  const auto id = static_cast<std::int32_t>(element);
  Mirror& mirror = mirrors_[element];
  // `value` shares the mirrored buffer and is at least as long: it is the mirrored
  // value with something appended, and the host's text still holds the mirrored value.
  const std::u16string_view known = mirror.local.view();
  if (mirror.text != nullptr && !known.empty() && value.view().data() == known.data() &&
      value.size() >= known.size()) {
    std::uint64_t length = 0;
    Check(mirror.text->GetLength(&length));
    if (length == mirror.length) {
      const std::u16string_view added = value.view().substr(known.size());
      Check(mirror.text->Append(added.data(), added.size()));
      Check(site_->WriteValue(id, mirror.text));
      Remember(mirror, mirror.text, length + added.size(), std::move(value));
      return;
    }
  }
  IPageText* text = nullptr;
  Check(site_->CreateText(value.view().data(), value.size(), &text));
  if (text == nullptr) throw Failure(kAutomationErrorCode);
  struct Owner {
    IPageText* t;
    ~Owner() { t->Release(); }
  } owner{text};
  Check(site_->WriteValue(id, text));
  Remember(mirror, text, value.size(), std::move(value));
}

void SiteHost::ShowMessage(std::u16string_view text, int style, std::u16string_view title) {
  Check(site_->ShowMessage(Arg(text).get(), style, Arg(title).get()));
}

std::u16string SiteHost::AskText(std::u16string_view prompt, std::u16string_view title,
                                 std::u16string_view default_text) {
  Bstr answer;
  Check(site_->AskText(Arg(prompt).get(), Arg(title).get(), Arg(default_text).get(), answer.out()));
  return std::u16string(answer.view());
}

std::u16string SiteHost::ComponentFolder() {
  Bstr path;
  Check(site_->ComponentFolder(path.out()));
  return std::u16string(path.view());
}

bool SiteHost::FolderExists(std::u16string_view path) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  Check(site_->FolderExists(Arg(path).get(), &exists));
  return exists != VARIANT_FALSE;
}

}  // namespace brumo01::registration
