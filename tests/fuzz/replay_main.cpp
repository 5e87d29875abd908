// Runs a fuzz entry point without libFuzzer: every file of the corpus folders given as
// arguments, then deterministic pseudo-random mutations of them. For the normal build and CI;
// the real fuzzing runs with the libFuzzer build (scripts/build.sh fuzz).
//   <program> [--mutations N] [--seed S] corpus-dir...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::string;

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed ? seed : 1) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }

 private:
  std::uint64_t state_;
};

// Bytes that matter to option strings and preset texts.
constexpr char kInteresting[] = {'-', '"', '\\', ' ', '\t', ':', '=', ',', '[', ']', '#', '\n',
                                 '\r', '\0', '0', '1', '9', 'a', 'n', 'o', '+', '.', '|'};

void Mutate(Bytes& b, Random& r, const std::vector<Bytes>& corpus) {
  switch (r.Below(6)) {
    case 0:  // flip a bit
      if (!b.empty()) b[r.Below(b.size())] ^= static_cast<char>(1 << r.Below(8));
      break;
    case 1:  // insert an interesting byte
      b.insert(b.begin() + static_cast<long>(r.Below(b.size() + 1)),
               kInteresting[r.Below(sizeof kInteresting)]);
      break;
    case 2:  // erase a range
      if (!b.empty()) {
        const size_t at = r.Below(b.size());
        b.erase(at, 1 + r.Below(std::min<size_t>(8, b.size() - at)));
      }
      break;
    case 3:  // duplicate a range
      if (!b.empty()) {
        const size_t at = r.Below(b.size());
        b.insert(r.Below(b.size() + 1), b.substr(at, 1 + r.Below(16)));
      }
      break;
    case 4: {  // splice in a piece of another input
      const Bytes& other = corpus[r.Below(corpus.size())];
      if (!other.empty()) {
        const size_t at = r.Below(other.size());
        b.insert(r.Below(b.size() + 1), other.substr(at, 1 + r.Below(24)));
      }
      break;
    }
    default:  // a random byte anywhere
      if (!b.empty()) b[r.Below(b.size())] = static_cast<char>(r.Next());
      break;
  }
}

std::vector<Bytes> LoadCorpus(const std::vector<std::string>& dirs) {
  std::vector<std::filesystem::path> files;
  for (const std::string& dir : dirs)
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<Bytes> corpus;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    corpus.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return corpus;
}

void Run(const Bytes& b) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
}

}  // namespace

int main(int argc, char** argv) {
  long mutations = 3000;
  std::uint64_t seed = 20240601;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc)
      mutations = std::atol(argv[++i]);
    else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else
      dirs.push_back(argv[i]);
  }
  const std::vector<Bytes> corpus = LoadCorpus(dirs);
  if (corpus.empty()) {
    std::fprintf(stderr, "no corpus files\n");
    return 1;
  }
  for (const Bytes& b : corpus) Run(b);
  Random random(seed);
  for (long i = 0; i < mutations; ++i) {
    Bytes b = corpus[random.Below(corpus.size())];
    for (size_t k = 1 + random.Below(4); k > 0; --k) Mutate(b, random, corpus);
    Run(b);
  }
  std::printf("%zu corpus inputs and %ld mutations ran\n", corpus.size(), mutations);
  return 0;
}
