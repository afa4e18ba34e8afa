# Every outside library the build links, found once. Folders link the imported targets by name.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Boost 1.81 REQUIRED)
# The WebAssembly validator and interpreter (Debian's wabt: a static library with its CMake files).
find_package(wabt 1.0.32 REQUIRED)

pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
# Inflating extension bundles (gzip framing, CRC checked); their tar is walked by our own reader.
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(CMARK REQUIRED IMPORTED_TARGET libcmark-gfm)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
if(MORVIK_WINDOW)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  # GModule asks for every symbol of the program to be exported, so that GtkBuilder can find
  # signal handlers in it by name. Nothing here looks itself up that way, and the dynamic loader
  # would otherwise page through a table of the program's hundred thousand symbols at each start.
  get_target_property(webkit_link_options PkgConfig::WEBKIT INTERFACE_LINK_OPTIONS)
  if(webkit_link_options)
    list(REMOVE_ITEM webkit_link_options "-Wl,--export-dynamic")
    set_target_properties(PkgConfig::WEBKIT PROPERTIES INTERFACE_LINK_OPTIONS "${webkit_link_options}")
  endif()
endif()

# cmark-gfm's extensions library ships without a pkg-config file.
find_library(CMARK_EXTENSIONS_LIBRARY cmark-gfm-extensions REQUIRED)
add_library(morvik_cmark INTERFACE)
target_link_libraries(morvik_cmark INTERFACE PkgConfig::CMARK ${CMARK_EXTENSIONS_LIBRARY})

if(MORVIK_TESTS)
  find_package(GTest REQUIRED)
endif()
if(MORVIK_BENCH)
  find_package(benchmark REQUIRED)
endif()
