// PageUploads: a page's picked files on their way in, and the one staged last.
//
// A file picked in the page is staged first (Begin, then its slices with Claim
// and End): its bytes go to a file in the page's private folder, and once every
// slice has arrived whole the browser's name for it ("C:\fakepath\NAME") stands
// for that copy, which the page's thread enters in its staged names (TakeStaged)
// before the next event, so the loader opens exactly the picked bytes. The latest
// upload replaces the earlier one; an upload that stops short leaves no file.
//
// Not thread-safe: its page calls it under the page's lock.
#ifndef BRUMO01_WEB_PAGE_UPLOADS_H_
#define BRUMO01_WEB_PAGE_UPLOADS_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "web/page_outcome.h"
#include "web/requests.h"
#include "web/staged_upload.h"

namespace brumo01::files {
class StagedNames;
}  // namespace brumo01::files

namespace brumo01::web {

class PageUploads {
 public:
  // The staged copies go in `folder`, the page's own.
  explicit PageUploads(std::string folder) : folder_(std::move(folder)) {}
  PageUploads(const PageUploads&) = delete;
  PageUploads& operator=(const PageUploads&) = delete;

  // Declares an upload: kDone, and `upload` is the new one (complete at once when
  // it has no bytes); kCannotStage when the file cannot be made. An earlier
  // upload not yet complete is dropped.
  PageOutcome Begin(const UploadRequest& request, std::shared_ptr<StagedUpload>* upload);
  // Claims a slice of `length` bytes of the current upload, as StagedUpload::Claim
  // does; kNoSuchThing as well when `request` names another upload.
  PageOutcome Claim(const SliceRequest& request, std::uint64_t length,
                    std::shared_ptr<StagedUpload>* upload);
  // Ends a claimed slice. Once its upload is complete, its name stands for it.
  StagedUpload::State End(const std::shared_ptr<StagedUpload>& upload, std::uint32_t index,
                          bool whole);
  // Drops an upload that is not complete and has had no slice in flight for `idle`.
  void Expire(std::chrono::steady_clock::duration idle);
  // Drops the upload under way, if any.
  void Abort();

  // Whether an upload is declared and not complete yet.
  bool under_way() const { return upload_ != nullptr; }
  // True when no upload is under way, or its slices have been idle for `quiet`.
  bool QuietFor(std::chrono::steady_clock::duration quiet) const;

  // Enters the staged copy in `staged` when it changed since the last call.
  void TakeStaged(files::StagedNames& staged);
  // The staged copy's size when `value` (the upload field's) names it.
  std::optional<std::uint64_t> StagedSize(std::u16string_view value) const;
  // The staged copy `value` names, if it does: its path and size. From now on
  // the copy is its caller's to delete; the next upload no longer does.
  std::optional<std::pair<std::string, std::uint64_t>> KeepStaged(std::u16string_view value);

 private:
  void Commit(const std::shared_ptr<StagedUpload>& upload);

  const std::string folder_;
  std::uint64_t seq_ = 0;
  std::shared_ptr<StagedUpload> upload_;  // declared and not complete yet
  std::u16string upload_name_;
  std::u16string staged_name_;
  std::string staged_path_;
  std::uint64_t staged_size_ = 0;
  bool staged_changed_ = false;
  bool staged_kept_ = false;  // the staged copy is another's to delete
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_PAGE_UPLOADS_H_
