// Build-time generator: embed_assets OUTPUT.cpp ROOT PLACEHOLDER(0|1) FILE... writes the table of
// embedded interface files (paths relative to ROOT, served as "/<path>"), each compressed with zlib.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "uso: embed_assets SAIDA.cpp RAIZ PLACEHOLDER(0|1) ARQUIVO...\n";
    return 2;
  }
  const std::string output = argv[1], root = argv[2];
  const bool placeholder = std::string(argv[3]) == "1";
  std::ostringstream src;
  src << "// Generated at build time from " << root << " by embed_assets. Do not edit.\n"
      << "#include \"host/assets/embedded_assets.hpp\"\n\nnamespace tavrin::host::assets {\nnamespace {\n";
  std::ostringstream table;
  for (int i = 4; i < argc; ++i) {
    std::string rel = argv[i];
    std::ifstream in(root + "/" + rel, std::ios::binary);
    if (!in) {
      std::cerr << "embed_assets: não foi possível ler " << root << "/" << rel << "\n";
      return 1;
    }
    std::string data((std::istreambuf_iterator<char>(in)), {});
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::vector<Bytef> packed(bound);
    if (compress2(packed.data(), &bound, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
      std::cerr << "embed_assets: falha ao comprimir " << rel << "\n";
      return 1;
    }
    packed.resize(bound);
    src << "const unsigned char file" << i << "[] = {";
    for (size_t j = 0; j < packed.size(); ++j) src << (j % 24 == 0 ? "\n" : "") << static_cast<unsigned>(packed[j]) << ',';
    src << "\n};\n";
    table << "    {\"/" << rel << "\", file" << i << ", sizeof file" << i << ", " << data.size() << "},\n";
  }
  src << "const EmbeddedFile kFiles[] = {\n" << table.str();
  if (argc == 4) src << "    {\"\", nullptr, 0, 0},\n";
  src << "};\n}  // namespace\n\n"
      << "std::span<const EmbeddedFile> embedded_files() { return {kFiles, " << (argc - 4) << "}; }\n"
      << "bool embedded_placeholder() { return " << (placeholder ? "true" : "false") << "; }\n\n"
      << "}  // namespace tavrin::host::assets\n";
  // Written only when changed, so an unchanged bundle does not recompile the table.
  std::string text = src.str();
  {
    std::ifstream old(output, std::ios::binary);
    std::string previous((std::istreambuf_iterator<char>(old)), {});
    if (previous == text) return 0;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
