// ProgressObserver: how far an import has come, for a host that shows it.
//
// Not one of the host's services: a host that wants to show progress offers an
// observer when it binds the page object, and the page reports to it during an
// import, after each block of the report it has read and every few thousand
// entries it has converted, on the thread of the event. An observer must not raise
// and must not call back into the page; it only looks.
#ifndef BRUMO01_HOST_PROGRESS_H_
#define BRUMO01_HOST_PROGRESS_H_

#include <cstdint>

namespace brumo01 {

class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // While the report is read: its bytes read and the entries appended to colLinhas.
  virtual void OnReading(std::uint64_t bytes_read, std::uint64_t fields) noexcept = 0;
  // While colLinhas is converted: `walked` of its `count` entries, and the records
  // this import has written to txt_buffer.
  virtual void OnConverting(std::uint64_t walked, std::uint64_t count,
                            std::uint64_t records) noexcept = 0;
};

}  // namespace brumo01

#endif  // BRUMO01_HOST_PROGRESS_H_
