/*
 * Builds effect file names and reads an effect file into plain records, without creating any scene
 * object. ReadEffectFile reads the part count, then for each record its kind and the fields of
 * that kind through one of the small readers. All of them share one EffectReader, so each must
 * consume exactly the fields of its record or the next one is read from the wrong place. Any
 * failure goes through Refuse, which logs the reason and makes the whole file fail.
 */
#include "engine/controllers/kinds/AnimationEffectFile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/core/Log.h"
#include "engine/scene/EffectReader.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

// snprintf returns the length it wanted to write, without the terminator. A result equal to the
// size therefore means the text was cut, and a negative one means an error.
bool Fits(int written) { return written >= 0 && written < kEffectFileNameSize; }

// "NULL" and "" name nothing.
std::string Named(const char* text) { return strcmp(text, "NULL") == 0 ? std::string() : std::string(text); }

// Always returns false, so that a caller can log and fail in one statement. Index -1 stands for
// the file's head, before the first record.
bool Refuse(CEffectParamterParser& parser, const char* why, int index) {
    PLog(0)->Output(kLogSinks, LOG_3D, "effect file %s refused: %s (record %d)", parser.GetName(), why, index);
    return false;
}

// Only the first letter of the name counts, in either case. Any other letter gives controller 0,
// for which just the frames and the closing number are read.
bool ReadControllerRecord(EffectReader& in, EffectFileRecord& r) {
    char name[EffectFile::kControllerNameSize];
    if (!in.Path(name)) return false;
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // hold.
    const char letter = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
    r.controller = letter == 'A' || letter == 'W' || letter == 'P' ? letter : 0;
    r.startFrame = in.Int();
    r.endFrame = in.Int();
    if (r.controller == 'A') {
        r.afterWidth = in.Real();
        r.afterFrames = in.Int();
        for (float& v : r.afterValues) v = in.Real();
    } else if (r.controller == 'W') {
        r.rumpMaterial = in.Int();
        r.rumpFrames = in.Int();
    } else if (r.controller == 'P') {
        r.lightOffset = in.Vec3();
        r.ambient = in.Colour();
        r.diffuse = in.Colour();
        r.specular = in.Colour();
        for (float& v : r.lightValues) v = in.Real();
    }
    // The closing number isn't used but must be read to reach the next record. The single test of
    // Ok below stands for all the reads above it.
    in.Int();
    return in.Ok();
}

bool ReadParticleRecord(EffectReader& in, EffectFileRecord& r) {
    char resource[kEffectFileNameSize];
    char attach[EffectFile::kAttachNameSize];
    in.Path(resource);
    in.Path(attach);
    r.follow = in.Int() != 0;
    r.offset = in.Vec3();
    r.startFrame = in.Int();
    r.endFrame = in.Int();
    // Tested before the buffers become strings, as a failed read may have left them unfilled.
    if (!in.Ok()) return false;
    r.particleResource = Named(resource);
    r.attachName = Named(attach);
    if (!ReadParticleDefinition(in, r.particle)) return false;
    in.Int();
    return in.Ok();
}

bool ReadSoundRecord(EffectReader& in, EffectFileRecord& r) {
    char sound[kEffectFileNameSize];
    in.Path(sound);
    r.startFrame = in.Int();
    r.endFrame = in.Int();
    in.Int();
    r.soundFile = Named(sound);
    return in.Ok();
}

bool ReadLightMapPart(EffectReader& in, EffectFileRecord& r) {
    r.startFrame = in.Int();
    r.endFrame = in.Int();
    // The frames are checked first, so the light-map data is not read after a failed read.
    if (!in.Ok() || !ReadLightMapRecord(in, r.lightMap, false)) return false;
    in.Int();
    return in.Ok();
}

}  // namespace

// out must have room for kEffectFileNameSize bytes. On failure it holds an empty string, never a
// cut name, and a null path counts as empty.
bool MakeEffectFileName(char* out, const char* path, int32_t id) {
    if (!out) return false;
    out[0] = 0;
    if (!path) path = "";
    int written = -1;
    if (id == 0) {
        written = snprintf(out, kEffectFileNameSize, "%s.ECE", path);
    } else {
        static const char* const kMarkers[] = {"\\am\\", "\\af\\", "\\jm\\", "\\jf\\",
                                               "\\km\\", "\\kf\\", "\\ym\\", "\\yf\\"};
        const char* match = nullptr;
        // Only ids above 10 can move to the common folder; id 5 always gives the plain "_ID5.ECE"
        // form. The markers are tried in table order, so the first one listed wins, not the first
        // in the path.
        if (id > 10 && *path)
            for (const char* marker : kMarkers)
                if ((match = strstr(path, marker))) break;
        // A marker at the very end leaves no name to take the first
        // character from: such a path keeps the plain form.
        if (match && match[4] != 0) {
            // Keeps what stands before the marker, then skips its four characters and the first
            // character of the name. Path "chr\am\wrun" with id 12 becomes
            // "chr\common\run_ID12.ECE".
            written = snprintf(out, kEffectFileNameSize, "%.*s\\common\\%s_ID%d.ECE", static_cast<int>(match - path),
                               path, match + 5, id);
        } else {
            written = snprintf(out, kEffectFileNameSize, "%s_ID%d.ECE", path, id);
        }
    }
    if (Fits(written)) return true;
    out[0] = 0;
    return false;
}

bool ReadEffectFile(CEffectParamterParser& parser, EffectFile& out) {
    // Emptied first and filled with the records only at the very end, so a refused file never
    // leaves half its parts in out.
    out = EffectFile{};
    parser.Rewind();
    EffectReader in(parser);
    int32_t count = in.Int();
    out.reserved = in.Int();
    if (!in.Ok()) return Refuse(parser, "no part count", -1);
    // A count out of bounds is clamped, not refused: -3 reads no records, and with too many only
    // the first kMaxParts are read.
    if (count < 0) count = 0;
    if (count > EffectFile::kMaxParts) count = EffectFile::kMaxParts;
    EffectFile file;
    file.reserved = out.reserved;
    file.records.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        EffectFileRecord& r = file.records[static_cast<size_t>(i)];
        r.kind = in.Int();
        if (!in.Ok()) return Refuse(parser, "cut short", i);
        switch (r.kind) {
        case EFFECT_PART_CONTROLLER:
            if (!ReadControllerRecord(in, r)) return Refuse(parser, "controller part cut short or name too long", i);
            break;
        case EFFECT_PART_PARTICLE:
            if (!ReadParticleRecord(in, r)) return Refuse(parser, "particle part cut short or name too long", i);
            break;
        case EFFECT_PART_SOUND:
            if (!ReadSoundRecord(in, r)) return Refuse(parser, "sound part cut short", i);
            break;
        case EFFECT_PART_LIGHT_MAP:
            if (!ReadLightMapPart(in, r)) return Refuse(parser, "light-map part cut short or too large", i);
            break;
        case EFFECT_PART_RANGES: {
            const int32_t rate = in.Int();
            const int32_t ranges = in.Int();
            if (!in.Ok()) return Refuse(parser, "range table cut short", i);
            // The rate divides every time below, so zero has to be refused before that.
            if (rate <= 0) return Refuse(parser, "frame rate of 0 or less", i);
            if (ranges < 1 || ranges > EffectFile::kMaxRanges) return Refuse(parser, "range count outside 1..20", i);
            const float perSecond = static_cast<float>(rate);
            file.ranges.assign(static_cast<size_t>(ranges), EffectRange{});
            for (EffectRange& range : file.ranges) {
                // Frames become times: frame 45 at rate 30 gives 1.5.
                range.start = static_cast<float>(in.Int()) / perSecond;
                range.link = in.Int();
            }
            file.referenceTime = static_cast<float>(in.Int()) / perSecond;
            file.rangeDuration = static_cast<float>(in.Int()) / perSecond;
            const float lastEnd = static_cast<float>(in.Int()) / perSecond;
            in.Int();
            if (!in.Ok()) return Refuse(parser, "range table cut short", i);
            // The file stores only starts, so each range ends kRangeGap before the next one
            // begins. Frames 0, 30 and 75 at rate 30 start at 0, 1 and 2.5, and the first ends
            // just under 1. The last range has no successor and takes the end read separately.
            for (size_t k = 0; k + 1 < file.ranges.size(); ++k)
                file.ranges[k].end = file.ranges[k + 1].start - EffectFile::kRangeGap;
            file.ranges.back().end = lastEnd;
            // Overrides the link from the file, so the last range leads nowhere.
            file.ranges.back().link = -1;
            break;
        }
        default:
            // A record of any other kind is its kind alone.
            break;
        }
    }
    out = std::move(file);
    return true;
}

}  // namespace VokD3D
