// Stands in until the server's attribute messages join: a client's change
// message read as any other side reads it.
#include "net/VokNetData.h"

namespace VokNet {

bool CVokNetData::NetModifyAttrib(VokD3D::SLineUserInfo*) { return NetModifyAttrib(); }

}  // namespace VokNet
