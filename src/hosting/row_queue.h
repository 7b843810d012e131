// The row queue: a table writer's rows handed to it on a thread of its own, so
// that the import goes on while they are written.
#ifndef BRUMO01_HOSTING_ROW_QUEUE_H_
#define BRUMO01_HOSTING_ROW_QUEUE_H_

#include <memory>

#include "hosting/table_writer.h"

namespace brumo01::hosting {

// A writer that copies each batch of rows and hands it to `inner` on its own
// thread, a few batches waiting at most. Finish() waits for the rows queued; a
// failure `inner` raises (its memory running out) ends the table as out of memory.
std::unique_ptr<TableWriter> QueueRows(std::unique_ptr<TableWriter> inner);

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_ROW_QUEUE_H_
