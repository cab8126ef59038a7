// Reading an ini file of many sections (80,000 of one key each, about 1.1 MB)
// into the store, beside a plain reader that splits the same lines into an
// unordered map: the store should stay within a small factor of it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>

#include "engine/foundation/config/ConfigFile.h"

namespace {

const std::string& IniFile(int sections) {
    static std::unordered_map<int, std::string> files;
    std::string& path = files[sections];
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() / ("vok_ini_bench_" + std::to_string(sections) + ".ini")).string();
    std::ofstream out(path);
    for (int i = 0; i < sections; ++i) out << "[Section" << i << "]\nvalue = " << i * 7 << "\n";
    return path;
}

void BM_ConfigFileRead(benchmark::State& state) {
    const std::string& path = IniFile(int(state.range(0)));
    for (auto _ : state) {
        VokD3D::ConfigFile ini;
        benchmark::DoNotOptimize(ini.ReadFile(path.c_str()));
        char out[256];
        benchmark::DoNotOptimize(ini.GetString("Section12345", "value", out, ""));
    }
}
BENCHMARK(BM_ConfigFileRead)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

// The peer: lines split at "[", "]" and "=", records kept in a map.
void BM_PlainMapRead(benchmark::State& state) {
    const std::string& path = IniFile(int(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> records;
        std::ifstream in(path);
        std::string section, line;
        while (std::getline(in, line)) {
            if (line.size() > 1 && line.front() == '[' && line.find(']') != std::string::npos) {
                section = line.substr(1, line.find(']') - 1);
                continue;
            }
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            records.emplace(section + "#" + line.substr(0, eq), line.substr(eq + 1));
        }
        benchmark::DoNotOptimize(records.find("Section12345#value "));
    }
}
BENCHMARK(BM_PlainMapRead)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
