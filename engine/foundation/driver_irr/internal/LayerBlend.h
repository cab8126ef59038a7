// The terrain's transition layers: the colour of the second texture, lit as
// the fixed pipeline lights the base, with the alpha of the first texture,
// blended over what is drawn and leaving the depth buffer alone. Stock
// Irrlicht has no material that takes colour and alpha from two textures,
// so it is a GLSL material made through the library's public shader
// interface.
#pragma once
#include <cstdint>
#include <vector>

#include <IShaderConstantSetCallBack.h>
#include <S3DVertex.h>

namespace irr::video {
class IVideoDriver;
}

namespace VokD3D {

class CLayerBlendCallback : public irr::video::IShaderConstantSetCallBack {
public:
    void OnSetMaterial(const irr::video::SMaterial& material) override;
    void OnSetConstants(irr::video::IMaterialRendererServices* services, irr::s32 userData) override;

private:
    bool m_lighting = true;
};

// The library material type of the layer blend, made on first use; -1 when
// the driver cannot make it (no shaders).
irr::s32 AddLayerBlendMaterial(irr::video::IVideoDriver* driver);

// Interleaves positions, normals and two coordinate sets (sizes in floats
// per coordinate, at least 2) into the library's two-coordinate vertices.
void InterleaveTwoSets(const float* positions, const float* normals, const float* first, uint32_t firstSize,
                       const float* second, uint32_t secondSize, uint32_t vertexCount,
                       std::vector<irr::video::S3DVertex2TCoords>& out);

}  // namespace VokD3D
