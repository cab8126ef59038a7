// Meshes from a package: 1,000 mesh files loaded through the mesh pool
// (extraction, parsing, checks, bounds), beside the bare cost of getting the
// same bytes out: the package's extraction alone, minizip reading each entry
// through an index of the names, and zlib inflating the entries' deflate
// data already in memory (no CRC check, no file reads). Each is warmed up
// alike before timing: the first cycle in a process pays for cold pages.
#include <benchmark/benchmark.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/root/EngineResources.h"

using namespace VokD3D;

namespace {

constexpr int kMeshes = 1000;
// Far more than one mesh needs: Build writes 20,722 bytes, so both the minizip read and the single
// inflate call with Z_FINISH get a whole entry into one buffer.
constexpr int kBuffer = 1 << 20;

// Mesh bytes in the "TMS_0001" form, written field by field: two materials,
// a root node and three 9 x 9 grids with normals, one texture stream, two
// influences a vertex and two triangles a cell.
class MeshWriter {
public:
    // Clears out first, so one writer can build any number of meshes; the result is a copy. The
    // seed shifts the x positions and is written once per grid, so files differ in content but not
    // in size.
    std::string Build(int seed) {
        out.clear();
        out += "TMS_0001";
        I32(2);
        for (int m = 0; m < 2; ++m) {
            Str(m ? "Cloth" : "Skin");
            for (int c = 0; c < 16; ++c) out += static_cast<char>(200 - c);
            F32(5), F32(0.25f), F32(0), U8(0);
            I32(1);
            Str(m ? "cloth.tga" : "skin.tga");
        }
        const int grids = 3, n = 9;
        // Four nodes: the root comes first and so has index 0, which the grids give as their
        // parent.
        I32(1 + grids);
        Node("Root", -1, -1, true);
        for (int s = 0; s < grids; ++s) {
            Node(s == 0 ? "Body" : s == 1 ? "Head" : "Arm", s % 2, 0, false);
            I32(n * n);
            U8(1 | 2 | 0x10);
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    F32(i + 0.01f * seed), F32(static_cast<float>(s)), F32(static_cast<float>(j));
                    F32(0), F32(1), F32(0);
                    I32(0), I32(0);
                    F32(i / 8.0f), F32(j / 8.0f);
                    // Two influences: the numbers s and s + 1 stay within 0 to 3, the range of the
                    // four nodes, and the weights 0.5 + 0.5 add up to 1.
                    I32(2), I32(s), F32(0.5f), I32(s + 1), F32(0.5f);
                    F32(0);
                }
            }
            I32(seed);
            I32(0);
            // 8 x 8 cells of two triangles make 128, which must match the number of index triples
            // the loops below write.
            I32(2 * (n - 1) * (n - 1));
            for (int j = 0; j + 1 < n; ++j) {
                for (int i = 0; i + 1 < n; ++i) {
                    // Index of the cell's first corner. For j = 1, i = 2 it is 11, giving
                    // triangles 11, 12, 20 and 12, 21, 20. The loops stop one short, so the
                    // largest index, a + n + 1, is 80, the last vertex.
                    int a = j * n + i;
                    I32(a), I32(a + 1), I32(a + n);
                    I32(a + 1), I32(a + n + 1), I32(a + n);
                }
            }
        }
        return out;
    }

private:
    void Node(const char* name, int material, int parent, bool nodeOnly) {
        U8(nodeOnly ? 1 : 0);
        for (float v : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f}) F32(v);
        I32(material), I32(parent);
        for (float v : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f}) F32(v);
        Str(name);
    }
    void U8(int v) { out += static_cast<char>(v); }
    // Lowest byte first, whatever the machine. The cast to unsigned makes -1 come out as four FF
    // bytes.
    void I32(int v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    }
    void F32(float f) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        I32(static_cast<int>(bits));
    }
    void Str(const std::string& s) {
        I32(static_cast<int>(s.size()));
        out += s;
    }
    std::string out;
};

// Name as stored in the archive: 27 gives Models\Set07\Model0027.TMS, so the thousand files spread
// over 20 folders, 50 in each.
std::string EntryName(int i) {
    char name[64];
    snprintf(name, sizeof name, "Models\\Set%02d\\Model%04d.TMS", i % 20, i);
    return name;
}

// The same name in lower case, so the package benchmarks rely on a lookup that ignores case.
std::string AskedName(int i) {
    char name[64];
    snprintf(name, sizeof name, "models\\set%02d\\model%04d.tms", i % 20, i);
    return name;
}

struct Package {
    Package() {
        PLog(0)->SetPrjName("", false);
        folder = std::filesystem::temp_directory_path().string() + "/vok_mesh_bench_" +
                 std::to_string(std::random_device{}()) + "/";
        std::filesystem::create_directories(folder);
        path = folder + "resource.zip";
        MeshWriter writer;
        zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        for (int i = 0; i < kMeshes; ++i) {
            std::string data = writer.Build(i);
            rawBytes += data.size();
            zip_fileinfo info{};
            // Deflate at level 6; the last 0 leaves out the zip64 form, which files this small do
            // not need.
            zipOpenNewFileInZip64(z, EntryName(i).c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
            zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
            zipCloseFileInZip(z);
        }
        // Closing writes the archive's directory, without which unzOpen64 below would find no
        // entries.
        zipClose(z, nullptr);

        // The deflate data of every entry, for the inflate-only measure.
        unzFile u = unzOpen64(path.c_str());
        for (int i = 0; i < kMeshes; ++i) {
            unzLocateFile(u, EntryName(i).c_str(), 0);
            unz_file_info64 info{};
            unzGetCurrentFileInfo64(u, &info, nullptr, 0, nullptr, 0, nullptr, 0);
            int method = 0, level = 0;
            // The final 1 asks for raw mode: reads return the stored deflate bytes, which is why
            // the buffer has compressed_size bytes.
            unzOpenCurrentFile2(u, &method, &level, 1);
            std::string packed(info.compressed_size, '\0');
            unzReadCurrentFile(u, packed.data(), static_cast<unsigned>(packed.size()));
            unzCloseCurrentFile(u);
            deflated.push_back({std::move(packed), static_cast<size_t>(info.uncompressed_size)});
        }
        unzClose(u);
    }
    ~Package() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    struct Deflated {
        std::string data;
        size_t size;
    };
    std::string folder, path;
    std::vector<Deflated> deflated;
    // Sum of the uncompressed sizes; the four benchmarks all turn it into bytes per second, so
    // their rates compare.
    size_t rawBytes = 0;
};

// Written once, by whichever benchmark asks first, and removed when the process ends normally.
Package& Fixture() {
    static Package p;
    return p;
}

void BM_LoadMeshesFromPackage(benchmark::State& state) {
    Package& pkg = Fixture();
    ResourceManager manager(nullptr);
    RegisterEngineResourceKinds(manager);
    CPack* pack = new CPack();
    if (pack->Open(pkg.folder.c_str(), "resource.zip", kBuffer, kBuffer, "") != 1) {
        state.SkipWithError("package does not open");
        delete pack;
        return;
    }
    manager.GetPool(RESPOOL_MESH).SetPack(pack);
    std::vector<std::string> names;
    for (int i = 0; i < kMeshes; ++i) names.push_back(AskedName(i));
    for (auto _ : state) {
        int loaded = 0;
        // The comparison yields 0 or 1, so loaded counts the meshes that came back non-null.
        for (const auto& name : names) loaded += manager.LoadMesh(name.c_str(), 0) != nullptr;
        if (loaded != kMeshes) state.SkipWithError("a mesh did not load");
        // Freeing is part of the cycle a level change pays: timed too.
        manager.UnloadAllMeshs(true);
    }
    state.SetItemsProcessed(state.iterations() * kMeshes);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pkg.rawBytes));
}
BENCHMARK(BM_LoadMeshesFromPackage)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3);

void BM_PackExtractOnly(benchmark::State& state) {
    Package& pkg = Fixture();
    CPack pack;
    if (pack.Open(pkg.folder.c_str(), "resource.zip", kBuffer, kBuffer, "") != 1) {
        state.SkipWithError("package does not open");
        return;
    }
    std::vector<std::string> names;
    for (int i = 0; i < kMeshes; ++i) names.push_back(AskedName(i));
    for (auto _ : state) {
        int64_t total = 0;
        for (const auto& name : names) total += pack.Extract(name.c_str());
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kMeshes);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pkg.rawBytes));
}
BENCHMARK(BM_PackExtractOnly)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3);

// minizip as a good user drives it: names indexed once, then a jump to each
// entry by its directory position.
void BM_MinizipIndexed(benchmark::State& state) {
    Package& pkg = Fixture();
    unzFile u = unzOpen64(pkg.path.c_str());
    std::vector<char> buffer(kBuffer);
    std::vector<unz64_file_pos> positions;
    for (int i = 0; i < kMeshes; ++i) {
        unz64_file_pos pos{};
        // Stores where the entry sits in the archive, so the timed loop needs no search by name. A
        // failure closes the archive by hand, as unzFile has no destructor.
        if (unzLocateFile(u, EntryName(i).c_str(), 0) != UNZ_OK || unzGetFilePos64(u, &pos) != UNZ_OK) {
            state.SkipWithError("index");
            unzClose(u);
            return;
        }
        positions.push_back(pos);
    }
    for (auto _ : state) {
        int64_t total = 0;
        for (auto& pos : positions) {
            unzGoToFilePos64(u, &pos);
            unzOpenCurrentFile(u);
            // Reads until 0, the end, or a negative error: here one call returns the whole mesh
            // and a second returns 0.
            int got;
            while ((got = unzReadCurrentFile(u, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) total += got;
            unzCloseCurrentFile(u);
        }
        benchmark::DoNotOptimize(total);
    }
    unzClose(u);
    state.SetItemsProcessed(state.iterations() * kMeshes);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pkg.rawBytes));
}
BENCHMARK(BM_MinizipIndexed)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3);

void BM_RawInflate(benchmark::State& state) {
    Package& pkg = Fixture();
    std::vector<unsigned char> buffer(kBuffer);
    for (auto _ : state) {
        int64_t total = 0;
        for (const auto& e : pkg.deflated) {
            // Zeroed, so zlib uses its own allocators.
            z_stream z{};
            // Negative window bits mean raw deflate without a zlib header or checksum, the form a
            // zip entry holds.
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data()));
            z.avail_in = static_cast<uInt>(e.data.size());
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            inflate(&z, Z_FINISH);
            total += static_cast<int64_t>(z.total_out);
            // Frees the state inflateInit2 allocated; setting up and freeing a stream are timed
            // for each entry.
            inflateEnd(&z);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kMeshes);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pkg.rawBytes));
}
BENCHMARK(BM_RawInflate)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3);

}  // namespace
