/*
 * Assembles the GLSL 1.20 sources of five programs from shared pieces of text and hands them out
 * by program type. The scattering vertex shaders follow the ray from the camera to the vertex, sum
 * the light scattered in at nSamples points and pass the result on in the primary and secondary
 * colours; the fragment shaders combine these with textures or phase functions. The inside and
 * outside variants differ mainly in where the ray starts. All strings are built at the first
 * request and kept, so the references handed out stay valid while the program runs.
 */
#include "render/AtmosphereShaders.h"

#include <array>

namespace AtmosphereShaders {
namespace {

// Starts each scattering vertex shader, as #version has to come before any other code. scale()
// estimates the optical depth along a ray from the cosine c of its angle to the vertical: with
// fScaleDepth 0.25, straight up (c = 1) gives about 0.25 and the horizon (c = 0) about 3.86, some
// 15 times as much air.
const char *const kScatteringHeader = R"(#version 120
uniform vec3 v3CameraPos;
uniform vec3 v3LightPos;
uniform vec3 v3InvWavelength;
uniform float fInnerRadius;
uniform float fKrESun;
uniform float fKmESun;
uniform float fKr4PI;
uniform float fKm4PI;
uniform float fScale;
uniform float fScaleDepth;
uniform float fScaleOverScaleDepth;
uniform int nSamples;
uniform float fSamples;

float scale(float c) {
    float x = 1.0 - c;
    return fScaleDepth * exp(-0.00287 + x * (0.459 + x * (3.83 + x * (-6.80 + x * 5.25))));
}
)";

const char *const kFromSpaceUniforms = R"(
uniform float fCameraHeight2;
uniform float fOuterRadius;
uniform float fOuterRadius2;
)";

// Where the ray from the camera (outside) enters the atmosphere: the ray
// then starts there and is shorter by the distance to it.
const char *const kEntryIntoAtmosphere = R"(
    float B = 2.0 * dot(v3CameraPos, ray);
    float C = fCameraHeight2 - fOuterRadius2;
    float det = max(0.0, B * B - 4.0 * C);
    float near = 0.5 * (-B - sqrt(det));
    vec3 start = v3CameraPos + ray * near;
    far -= near;
)";

const char *const kFromAtmosphereUniforms = R"(
uniform float fCameraHeight;
)";

// Each texture unit i from 1 while below the GL's coordinate sets and not
// beyond the bound count takes the unit's object-plane projection. Unrolled,
// as sampler and coordinate arrays want constant indices.
std::string VideoCoordinates() {
    std::string s;
    for (int i = 1; i <= kVideoUnits; ++i) {
        const std::string n = std::to_string(i);
        // With video_unit_used_num at 2, the tests for units 1 and 2 pass and those from 3 on
        // fail.
        s += "    if (" + n + " < gl_MaxTextureCoords && " + n + " < video_unit_used_num + 1)\n";
        s += "        gl_TexCoord[" + n + "] = gl_TextureMatrix[" + n +
             "] * vec4(dot(gl_Vertex, gl_ObjectPlaneS[" + n +
             "]), dot(gl_Vertex, gl_ObjectPlaneT[" + n + "]), dot(gl_Vertex, gl_ObjectPlaneR[" + n +
             "]), 1.0);\n";
    }
    return s;
}

std::string VideoBlend() {
    std::string s;
    for (int i = 1; i <= kVideoUnits; ++i) {
        const std::string n = std::to_string(i);
        s += "    if (" + n + " < gl_MaxTextureCoords && " + n + " < video_unit_used_num + 1) {\n";
        // The sampler index is one less than the unit, because unit 0 belongs to the ground
        // texture. Dividing by w completes the projection, since the texture matrix may leave w
        // other than 1.
        s += "        vec4 video = texture2D(s2TerrainVideoTextures[" + std::to_string(i - 1) +
             "], gl_TexCoord[" + n + "].xy / gl_TexCoord[" + n + "].w);\n";
        // Units are blended in rising order, so a later video lies over an earlier one: alpha 1
        // replaces the colour so far, 0.5 mixes it half and half.
        s += "        colour = mix(colour, video, video.a);\n    }\n";
    }
    return s;
}

std::string GroundVertex(bool fromSpace) {
    std::string s = kScatteringHeader;
    s += fromSpace ? kFromSpaceUniforms : kFromAtmosphereUniforms;
    s += "uniform vec3 v3ReferPos;\nuniform int video_unit_used_num;\n";
    if (!fromSpace)
        s += "uniform int bFogOn;\nvarying float fogFactor;\n";
    // Vertices come in metres relative to the tile's origin, so they are scaled and moved by
    // v3ReferPos. P is then pushed onto the inner sphere: scattering ignores the terrain's relief,
    // while gl_Position still uses the real vertex.
    s += R"(
void main() {
    vec3 P = gl_Vertex.xyz / 1000000.0 + v3ReferPos;
    P = fInnerRadius * normalize(P);
    vec3 ray = P - v3CameraPos;
    float far = length(ray);
    ray /= far;
)";
    if (fromSpace) {
        s += kEntryIntoAtmosphere;
        s += "    float depth = exp((fInnerRadius - fOuterRadius) / fScaleDepth);\n";
    } else {
        s += R"(
    vec3 start = v3CameraPos;
    float depth = exp((fInnerRadius - fCameraHeight) / fScaleDepth);
)";
    }
    // The light and camera angles are taken once, at the ground point, and reused for all samples.
    // Samples sit in the middle of their steps: a ray of 0.3 with 3 samples is read at 0.05, 0.15
    // and 0.25. After the loop attenuate holds the value of the last sample, the one nearest the
    // ground, and the fragment shader dims the texture by it.
    s += R"(
    float cameraAngle = dot(-ray, P) / length(P);
    float lightAngle = dot(v3LightPos, P) / length(P);
    float cameraScale = scale(cameraAngle);
    float cameraOffset = depth * cameraScale;
    float temp = scale(lightAngle) + cameraScale;
    float sampleLength = far / fSamples;
    float scaledLength = sampleLength * fScale;
    vec3 sampleRay = ray * sampleLength;
    vec3 samplePoint = start + sampleRay * 0.5;
    vec3 frontColor = vec3(0.0);
    vec3 attenuate = vec3(0.0);
    for (int i = 0; i < nSamples; i++) {
        float height = length(samplePoint);
        float sampleDepth = exp(fScaleOverScaleDepth * (fInnerRadius - height));
        float scatter = sampleDepth * temp - cameraOffset;
        attenuate = exp(-scatter * (v3InvWavelength * fKr4PI + fKm4PI));
        frontColor += attenuate * (sampleDepth * scaledLength);
        samplePoint += sampleRay;
    }
    gl_FrontColor = vec4(frontColor * (v3InvWavelength * fKrESun + fKmESun), gl_Color.a);
    gl_FrontSecondaryColor = vec4(attenuate, 1.0);
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
)";
    s += VideoCoordinates();
    // Linear fog: gl_Fog.scale is 1 / (end - start), so with start 1000 and end 3000 a vertex 2000
    // away gets 0.5. With fog off the factor stays 1, which leaves the colour unchanged.
    if (!fromSpace)
        s += R"(
    fogFactor = 1.0;
    if (bFogOn == 1)
        fogFactor = clamp((gl_Fog.end - length(gl_ModelViewMatrix * gl_Vertex)) * gl_Fog.scale,
                          0.0, 1.0);
)";
    s += "}\n";
    return s;
}

std::string GroundFragment(bool fromSpace) {
    // The array size 7 is written out in the text and has to follow kVideoUnits, since VideoBlend
    // indexes samplers up to kVideoUnits - 1.
    std::string s = "#version 120\nuniform sampler2D s2Tex;\n"
                    "uniform sampler2D s2TerrainVideoTextures[7];\n"
                    "uniform int video_unit_used_num;\n";
    if (!fromSpace)
        s += "varying float fogFactor;\n";
    s += R"(
void main() {
    vec4 earth = texture2D(s2Tex, gl_TexCoord[0].st);
    vec4 colour = earth;
)";
    s += VideoBlend();
    // Scattered light is added to the dimmed texture. The 0.9 and 0.1 keep a tenth of the
    // texture's brightness even where the attenuation is 0, and all of it where it is 1.
    s += R"(
    vec3 result = gl_Color.rgb + (gl_SecondaryColor.rgb * 0.9 + 0.1) * colour.rgb;
)";
    if (!fromSpace)
        s += "    result = mix(gl_Fog.color.rgb, result, fogFactor);\n";
    // Alpha comes from the ground texture and the vertex colour; the videos change only the
    // colour.
    s += "    gl_FragColor = vec4(result, gl_Color.a * earth.a);\n}\n";
    return s;
}

std::string SkyVertex(bool fromSpace) {
    std::string s = kScatteringHeader;
    s += fromSpace ? kFromSpaceUniforms : kFromAtmosphereUniforms;
    s += R"(
varying vec3 v3Direction;
void main() {
    vec3 P = gl_Vertex.xyz;
    vec3 ray = P - v3CameraPos;
    float far = length(ray);
    ray /= far;
)";
    if (fromSpace) {
        s += kEntryIntoAtmosphere;
        // The start point lies on the outer sphere, so dividing by fOuterRadius yields the cosine.
        // exp(-1 / 0.25) = exp(-4) is the density at that height.
        s += R"(
    float startAngle = dot(ray, start) / fOuterRadius;
    float startOffset = exp(-1.0 / fScaleDepth) * scale(startAngle);
)";
    } else {
        // Inside the atmosphere the ray starts at the eye and keeps its full length, and the
        // density is taken at the camera's own height.
        s += R"(
    vec3 start = v3CameraPos;
    float startAngle = dot(ray, start) / length(start);
    float startOffset = exp(fScaleOverScaleDepth * (fInnerRadius - fCameraHeight)) *
                        scale(startAngle);
)";
    }
    // Unlike on the ground, both angles are recomputed for each sample. The Rayleigh part goes
    // into the primary colour and the Mie part into the secondary, kept apart because the fragment
    // shader weights each with its own phase function.
    s += R"(
    float sampleLength = far / fSamples;
    float scaledLength = sampleLength * fScale;
    vec3 sampleRay = ray * sampleLength;
    vec3 samplePoint = start + sampleRay * 0.5;
    vec3 frontColor = vec3(0.0);
    for (int i = 0; i < nSamples; i++) {
        float height = length(samplePoint);
        float sampleDepth = exp(fScaleOverScaleDepth * (fInnerRadius - height));
        float lightAngle = dot(v3LightPos, samplePoint) / height;
        float cameraAngle = dot(ray, samplePoint) / height;
        float scatter = startOffset + sampleDepth * (scale(lightAngle) - scale(cameraAngle));
        vec3 attenuate = exp(-scatter * (v3InvWavelength * fKr4PI + fKm4PI));
        frontColor += attenuate * (sampleDepth * scaledLength);
        samplePoint += sampleRay;
    }
    gl_FrontSecondaryColor = vec4(frontColor * fKmESun, 1.0);
    gl_FrontColor = vec4(frontColor * (v3InvWavelength * fKrESun), 1.0);
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    v3Direction = v3CameraPos - P;
}
)";
    return s;
}

std::string SkyFragment(bool fromSpace) {
    // v3Direction runs from the dome to the camera, so looking straight at the sun gives fCos =
    // -1. With g = -0.996 the base of pow is then about 0.000016 against about 2 at right angles,
    // which makes the Mie term a narrow glow around the sun.
    std::string s = R"(#version 120
uniform vec3 v3LightPos;
uniform float g;
uniform float g2;
varying vec3 v3Direction;
void main() {
    float fCos = dot(v3LightPos, v3Direction) / length(v3Direction);
    float rayleighPhase = 0.75 * (1.0 + fCos * fCos);
    float miePhase = 1.5 * ((1.0 - g2) / (2.0 + g2)) * (1.0 + fCos * fCos) /
                     pow(1.0 + g2 - 2.0 * g * fCos, 1.5);
    vec4 colour = rayleighPhase * gl_Color + miePhase * gl_SecondaryColor;
)";
    // Seen from inside, each channel is lifted by a fifth of the blue: a blue of 0.5 adds 0.1. The
    // alpha this also changes is overwritten below.
    if (!fromSpace)
        s += "    colour += vec4(0.2, 0.2, 0.2, 1.0) * colour.b;\n";
    // An intensity of 0.015 gives alpha 0.5, so with the dome's blend function half of the
    // background shows through.
    s += R"(
    float intensity = dot(colour.rgb, colour.rgb);
    // The night side of the dome fades out.
    colour.a = intensity < 0.03 ? intensity / 0.03 : 1.0;
    gl_FragColor = colour;
}
)";
    return s;
}

const char *const kExposureVertex = R"(#version 120
void main() {
    gl_Position = ftransform();
    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
}
)";

// Maps brightness without an upper limit into 0 to 1: at exposure 2 a channel of 0 stays 0, 1
// becomes about 0.86 and 10 comes very close to 1.
const char *const kExposureFragment = R"(#version 120
uniform sampler2D s2InputTex;
uniform float fExposure;
void main() {
    vec4 colour = texture2D(s2InputTex, gl_TexCoord[0].st);
    gl_FragColor = vec4(1.0 - exp(-colour.rgb * fExposure), colour.a);
}
)";

struct Sources {
    std::array<std::string, kProgramCount> vertex;
    std::array<std::string, kProgramCount> fragment;
};

const Sources &AllSources() {
    // A local static is initialised once, even when several threads make the first call together.
    static const Sources sources = [] {
        Sources s;
        // The order has to match the values of ProgramType, exposure first and from-space before
        // from-atmosphere in each pair, because the lookups index by that number.
        s.vertex = {kExposureVertex, GroundVertex(true), GroundVertex(false), SkyVertex(true),
                    SkyVertex(false)};
        s.fragment = {kExposureFragment, GroundFragment(true), GroundFragment(false),
                      SkyFragment(true), SkyFragment(false)};
        return s;
    }();
    return sources;
}

} // namespace

const std::string &Vertex(ProgramType type) {
    // The type is used directly as an index, so it has to be below kProgramCount.
    return AllSources().vertex[static_cast<size_t>(type)];
}

const std::string &Fragment(ProgramType type) {
    return AllSources().fragment[static_cast<size_t>(type)];
}

} // namespace AtmosphereShaders
