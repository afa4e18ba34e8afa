# Turns the kit folder into the C++ tables the engine carries: run as
#   cmake -DKIT=<kit folder> -DOUTPUT=<source.cpp> -DMORVIK_KIT_REPO=<text> -DMORVIK_KIT_LICENSE=<text>
#         -DMORVIK_KIT_LICENSOR=<text> -DMORVIK_KIT_LICENSE_NOTICE=<text> -P embed_kit.cmake
# Every file becomes one row of the kit (path, bytes, place in the case-blind order), and every file
# directly under tools/brain/ but the install stamp one row of the shipped digests. The build fails
# when the kit breaks what its readers rely on: 62 files, 51 digests, UTF-8 text with LF line
# endings, no byte-order mark and a final line feed. The rows of the kit's authority registry are
# read by authority_rows.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/authority_rows.cmake)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${KIT} ${KIT}/*)
list(SORT files COMPARE STRING)
set(by_case ${files})
list(SORT by_case COMPARE STRING CASE INSENSITIVE)
list(LENGTH files count)
if(NOT count EQUAL 62)
  message(FATAL_ERROR "the kit holds ${count} files, not 62")
endif()

set(rows "")
set(data "")
set(digests "")
set(digest_count 0)
set(kit_names "")
set(index 0)
foreach(path IN LISTS files)
  file(READ ${KIT}/${path} text)
  if(path STREQUAL "tools/brain/brain-kit.json")
    string(CONFIGURE "${text}" text @ONLY ESCAPE_QUOTES)
    file(WRITE ${OUTPUT}.stamp "${text}")
    set(source ${OUTPUT}.stamp)
  else()
    set(source ${KIT}/${path})
  endif()
  file(READ ${source} bytes HEX)
  string(LENGTH "${bytes}" hex_length)
  math(EXPR size "${hex_length} / 2")
  if(size EQUAL 0 OR NOT bytes MATCHES "0a$" OR bytes MATCHES "^efbbbf")
    message(FATAL_ERROR "kit file ${path} must be text that ends in a line feed and carries no byte-order mark")
  endif()
  string(FIND "${text}" "\r" carriage)
  if(NOT carriage EQUAL -1)
    message(FATAL_ERROR "kit file ${path} carries a carriage return; the kit keeps LF line endings")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(APPEND data "constexpr unsigned char k_file_${index}[] = {${bytes}0};\n")
  list(FIND by_case "${path}" order)
  string(APPEND rows "    {\"${path}\", {reinterpret_cast<const char*>(k_file_${index}), ${size}}, ${order}},\n")
  if(path MATCHES "^tools/brain/([^/]+)$" AND NOT path STREQUAL "tools/brain/brain-kit.json")
    list(APPEND kit_names "${CMAKE_MATCH_1}")
    file(SHA256 ${source} digest)
    string(APPEND digests "    {\"${CMAKE_MATCH_1}\", \"${digest}\"},\n")
    math(EXPR digest_count "${digest_count} + 1")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
file(REMOVE ${OUTPUT}.stamp)
if(NOT digest_count EQUAL 51)
  message(FATAL_ERROR "the kit ships ${digest_count} engine files under tools/brain/, not 51")
endif()

kit_authority_rows(${KIT}/tools/brain/authority-registry.mjs "${kit_names}" authority_rows authority_count)
if(authority_count EQUAL 0)
  set(authority_table "constexpr std::array<AuthorityRow, 0> k_authority_rows = {};")
else()
  set(authority_table "constexpr std::array<AuthorityRow, ${authority_count}> k_authority_rows = {{\n${authority_rows}}};")
endif()

file(WRITE ${OUTPUT}.tmp
"// Generated from the kit folder by cmake/embed_kit.cmake; do not edit.
#include \"engine/core/setup/embedded_kit.hpp\"

#include <array>

namespace morvik::engine {
namespace {
${data}
const KitFile k_kit_files[] = {
${rows}};
constexpr KitFileDigest k_kit_file_digests[] = {
${digests}};
${authority_table}
}  // namespace

std::span<const KitFile> kit_files() { return k_kit_files; }
std::span<const KitFileDigest> kit_file_digests() { return k_kit_file_digests; }
std::span<const AuthorityRow> kit_authority_rows() { return k_authority_rows; }

}  // namespace morvik::engine
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
