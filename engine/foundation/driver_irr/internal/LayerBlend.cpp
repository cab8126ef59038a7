/*
 * Registers a GLSL material that draws the second texture's colour through the first texture's
 * alpha, and builds the vertices such a draw needs. AddLayerBlendMaterial hands both shaders to
 * the library with a CLayerBlendCallback, which the library calls back at draw time: OnSetMaterial
 * notes the lighting flag, then OnSetConstants sends it on with the light count and texture units.
 * InterleaveTwoSets shares no state with these; it fills the two coordinate sets that the vertex
 * shader reads.
 */
#include "engine/foundation/driver_irr/internal/LayerBlend.h"

#include <IGPUProgrammingServices.h>
#include <IMaterialRendererServices.h>
#include <IVideoDriver.h>

namespace VokD3D {

using namespace irr;

namespace {

// Lit as the fixed pipeline lights the base tile: the scene colour plus each
// enabled light's ambient and diffuse part, attenuated for point lights.
const char* kVertexShader = R"(
uniform int lightCount;
uniform int lighting;
varying vec2 alphaCoord;
varying vec2 colourCoord;
varying vec4 litColour;
void main() {
    gl_Position = ftransform();
    alphaCoord = gl_MultiTexCoord0.xy;
    colourCoord = gl_MultiTexCoord1.xy;
    if (lighting == 0) {
        litColour = vec4(1.0);
        return;
    }
    vec3 n = normalize(gl_NormalMatrix * gl_Normal);
    vec3 eye = (gl_ModelViewMatrix * gl_Vertex).xyz;
    vec4 c = gl_FrontLightModelProduct.sceneColor;
    for (int i = 0; i < 8; ++i) {
        if (i >= lightCount) break;
        vec3 l;
        float attenuation = 1.0;
        if (gl_LightSource[i].position.w == 0.0) {
            l = normalize(gl_LightSource[i].position.xyz);
        } else {
            vec3 d = gl_LightSource[i].position.xyz - eye;
            float distance = length(d);
            l = d / max(distance, 0.0001);
            attenuation = 1.0 / max(gl_LightSource[i].constantAttenuation +
                                    gl_LightSource[i].linearAttenuation * distance +
                                    gl_LightSource[i].quadraticAttenuation * distance * distance, 0.0001);
        }
        c += attenuation * (gl_FrontLightProduct[i].ambient + max(dot(n, l), 0.0) * gl_FrontLightProduct[i].diffuse);
    }
    litColour = clamp(c, 0.0, 1.0);
}
)";

const char* kPixelShader = R"(
uniform sampler2D alphaMap;
uniform sampler2D layerMap;
varying vec2 alphaCoord;
varying vec2 colourCoord;
varying vec4 litColour;
void main() {
    vec4 colour = texture2D(layerMap, colourCoord);
    gl_FragColor = vec4(colour.rgb * litColour.rgb, texture2D(alphaMap, alphaCoord).a);
}
)";

}  // namespace

// Kept in a member because OnSetConstants is not handed the material.
void CLayerBlendCallback::OnSetMaterial(const video::SMaterial& material) { m_lighting = material.Lighting; }

void CLayerBlendCallback::OnSetConstants(video::IMaterialRendererServices* services, s32) {
    const s32 alphaUnit = 0, layerUnit = 1;
    const s32 lighting = m_lighting ? 1 : 0;
    // The shader's loop ends after eight lights, so a count of 12 still lights with the first 8.
    const s32 lights = static_cast<s32>(services->getVideoDriver()->getDynamicLightCount());
    services->setPixelShaderConstant("alphaMap", &alphaUnit, 1);
    services->setPixelShaderConstant("layerMap", &layerUnit, 1);
    services->setVertexShaderConstant("lighting", &lighting, 1);
    services->setVertexShaderConstant("lightCount", &lights, 1);
}

s32 AddLayerBlendMaterial(video::IVideoDriver* driver) {
    if (!driver || !driver->queryFeature(video::EVDF_ARB_GLSL)) return -1;
    video::IGPUProgrammingServices* gpu = driver->getGPUProgrammingServices();
    if (!gpu) return -1;
    auto* callback = new CLayerBlendCallback;
    const s32 type =
        gpu->addHighLevelShaderMaterial(kVertexShader, "main", video::EVST_VS_1_1, kPixelShader, "main",
                                        video::EPST_PS_1_1, callback, video::EMT_TRANSPARENT_ALPHA_CHANNEL);
    // A material that was made holds its own reference to the callback; after a failed build this
    // drop frees it.
    callback->drop();
    return type;
}

// The sizes are strides: with secondSize 3, vertex 2 reads second[6] and second[7], and the third
// float is skipped. Normals may be null, the other arrays may not.
void InterleaveTwoSets(const float* positions, const float* normals, const float* first, uint32_t firstSize,
                       const float* second, uint32_t secondSize, uint32_t vertexCount,
                       std::vector<video::S3DVertex2TCoords>& out) {
    out.resize(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        video::S3DVertex2TCoords& v = out[i];
        // Widened before the multiplication, which could overflow in 32 bits.
        const float* p = positions + 3 * size_t(i);
        v.Pos.set(p[0], p[1], p[2]);
        if (normals) v.Normal.set(normals[3 * size_t(i)], normals[3 * size_t(i) + 1], normals[3 * size_t(i) + 2]);
        else v.Normal.set(0, 0, 0);
        v.Color = video::SColor(0xFFFFFFFFu);
        v.TCoords.set(first[firstSize * size_t(i)], first[firstSize * size_t(i) + 1]);
        v.TCoords2.set(second[secondSize * size_t(i)], second[secondSize * size_t(i) + 1]);
    }
}

}  // namespace VokD3D
