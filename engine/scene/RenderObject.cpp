/*
 * Supplies the bodies used when a subclass does not override an operation. Each does no work and
 * reports failure, zero or an empty string. Reference outputs such as hit, height or normal are
 * left unwritten, so a caller must test the result before reading them.
 */
#include "engine/scene/RenderObject.h"

namespace VokD3D {

RenderObject::RenderObject() = default;
RenderObject::~RenderObject() = default;

bool RenderObject::PickSegment(float, float, float, float, float, float, Vector3&, String*, int) { return false; }
int RenderObject::UpdateVisibility(Camera*, int) { return 0; }
// Returns 0 without touching the queue, so a subclass must override this to get drawn through it.
int RenderObject::AddToRenderQueue(RenderQueue*, Camera*, bool) { return 0; }
int RenderObject::AddToRenderQueueClipped(RenderQueue*, Camera*, int) { return 0; }
bool RenderObject::GetHeight(float, float, float&, float, int) { return false; }
bool RenderObject::GetHeightNormal(float, float, float&, Vector3&, float) { return false; }
bool RenderObject::GetHeightSlope(float, float, float&, float&) { return false; }
bool RenderObject::IsSegmentBlocked(float, float, float, float, float, float, float, float) { return false; }
bool RenderObject::IntersectSegment(float, float, float, float, float, float, Vector3&, Vector3&) { return false; }
bool RenderObject::OverlapsHeight(float, float) { return false; }
String RenderObject::FindResFile(const char*, const char*) { return String(); }
String RenderObject::CheckResFile(const char*) { return String(); }

}  // namespace VokD3D
