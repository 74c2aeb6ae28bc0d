# Every third-party library the project links, found once here so that each
# target can name what it uses.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(nlohmann_json 3.11 REQUIRED)

# HowardHinnant date: headers plus the tz library that reads the system tzdata.
find_path(DATE_INCLUDE_DIR date/tz.h REQUIRED)
find_library(DATE_TZ_LIBRARY NAMES date-tz REQUIRED)
if(NOT TARGET quorvane::date_tz)
  add_library(quorvane::date_tz INTERFACE IMPORTED)
  target_include_directories(quorvane::date_tz SYSTEM INTERFACE ${DATE_INCLUDE_DIR})
  target_link_libraries(quorvane::date_tz INTERFACE ${DATE_TZ_LIBRARY})
  target_compile_definitions(quorvane::date_tz INTERFACE USE_OS_TZDB=1 HAS_REMOTE_API=0)
endif()

pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
pkg_check_modules(ARCHIVE IMPORTED_TARGET libarchive)

if(QUORVANE_BUILD_DESKTOP)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(APPINDICATOR IMPORTED_TARGET ayatana-appindicator3-0.1)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  pkg_check_modules(X11 IMPORTED_TARGET x11 xi xtst xfixes)
  # Voice capture reads the default source through PulseAudio (also served
  # by PipeWire's pulse server); libsoxr is the benchmarks' reference resampler.
  pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse-simple libpulse)
  pkg_check_modules(SOXR IMPORTED_TARGET soxr)
  # Uploads are Opus packets in Ogg pages whose breaks we place ourselves.
  pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus ogg)
  pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
  # The pairing code's QR grid; the tests read the grids back with zbar.
  pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
  pkg_check_modules(ZBAR IMPORTED_TARGET zbar)
endif()

if(QUORVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QUORVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

include(QuorvaneNative)
