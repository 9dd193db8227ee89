#pragma once

#include "errors/source_location.h"

namespace badmark {

class NameIndex;
class RecordFile;

// Shows the base's four header figures, then walks its index and kill-marks
// every live message whose trimmed, upper-cased name field equals a listed
// name, once per listing and field, printing a "badmark:" line for each.
// The walk ends after the message numbered High Msg, or past the last
// entry of the index; both files are closed on return.
void scanBase(RecordFile& messageFile, RecordFile& indexFile,
              const NameIndex& names);

}  // namespace badmark
