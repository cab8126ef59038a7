// Whether a section, key and value from outside (a script) can be stored and
// written back as exactly one record: the ini reader splits lines at 255
// bytes, drops every line holding "#", takes any line with "[" ... "]" for a
// section header and the first "=" as the key's end. A text that would make
// the written file read back as other or more records is refused.
#pragma once

namespace VokD3D {

// Null when the record is safe; otherwise why it is not (for the log).
const char* ConfigRecordRefusal(const char* section, const char* key, const char* value);

}  // namespace VokD3D
