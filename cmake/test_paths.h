// The folders the test programs read: the source tree, the build tree and the shared data beside
// the source tree. Their values live in test_paths.cpp, which tests/CMakeLists.txt writes into
// the build tree, so that no compile command names a path of this clone and the compiler cache
// serves another clone as well. Every test source is compiled with this header first.
#pragma once

namespace vantrel_test_paths {
extern const char* const source_dir;
extern const char* const binary_dir;
extern const char* const shared_data_dir;
}  // namespace vantrel_test_paths

#define VANTREL_SOURCE_DIR (::vantrel_test_paths::source_dir)
#define VANTREL_BINARY_DIR (::vantrel_test_paths::binary_dir)
#define VANTREL_SHARED_DATA_DIR (::vantrel_test_paths::shared_data_dir)
