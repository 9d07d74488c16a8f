# The shipped program as one executable: the only shared libraries it loads
# are glibc's (libc, libm, the loader). glibc stays shared because the
# password database and name resolution go through its NSS modules, which a
# statically linked glibc cannot load reliably. Everything else is compiled
# in: libstdc++ and libgcc, OpenSSL from Debian's archives, libcurl built here
# from Debian's source package, fmt and toml++ compiled once into a small
# library of their own, CLI11 and Boost from their headers.
#
# Included before the libraries are declared; it defines the targets
# fmt::fmt, tomlplusplus::tomlplusplus, CURL::libcurl and OpenSSL::* that
# they link.

# OpenSSL's archives; FindOpenSSL adds what they need (threads, dl). A build
# folder first configured without static linking has the shared libraries in
# its cache, which FindOpenSSL would keep: they are looked for again.
set(OPENSSL_USE_STATIC_LIBS TRUE)
foreach(library OPENSSL_SSL_LIBRARY OPENSSL_CRYPTO_LIBRARY)
  if(${library} MATCHES "\\.so")
    unset(${library} CACHE)
  endif()
endforeach()
find_package(OpenSSL REQUIRED)

# fmt and toml++ ship their implementation as headers; velto_static_deps
# compiles it once (cmake/static_deps.cpp) instead of in every file that
# formats or reads TOML.
add_library(velto_static_deps STATIC ${CMAKE_CURRENT_LIST_DIR}/static_deps.cpp)
target_compile_definitions(velto_static_deps PUBLIC TOML_HEADER_ONLY=0)
target_compile_features(velto_static_deps PUBLIC cxx_std_17)
# Their code, not ours: built with its own warnings left alone.
target_compile_options(velto_static_deps PRIVATE -w)
add_library(fmt::fmt ALIAS velto_static_deps)
add_library(tomlplusplus::tomlplusplus ALIAS velto_static_deps)

# libcurl: Debian's libcurl.a cannot be linked without GSS-API archives that
# Debian does not ship, so scripts/setup.sh fetches Debian's source of the
# installed libcurl (whose headers the sources compile against) and it is
# compiled here, as a target of this build, with only what velto uses: HTTP
# over TLS with OpenSSL, cookies, MIME forms, proxies and the threaded
# resolver; no HTTP/2, compression, IDN, PSL or other protocols. Its
# configuration is cmake/curl_config.h, so libcurl's own configure with its
# few hundred serial checks never runs; its sources go through the compiler
# cache like the rest.
execute_process(COMMAND dpkg-query -W -f=\${source:Version} libcurl4-openssl-dev
                OUTPUT_VARIABLE velto_curl_version RESULT_VARIABLE velto_curl_query ERROR_QUIET)
if(NOT velto_curl_query EQUAL 0)
  message(FATAL_ERROR "libcurl4-openssl-dev is not installed: run scripts/setup.sh")
endif()
if(DEFINED ENV{VELTO_CURL_SOURCE_ROOT})
  set(velto_curl_root_default "$ENV{VELTO_CURL_SOURCE_ROOT}")
else()
  set(velto_curl_root_default "${CMAKE_SOURCE_DIR}/build/curl-source")
endif()
set(VELTO_CURL_SOURCE_ROOT "${velto_curl_root_default}" CACHE PATH "Where scripts/setup.sh unpacked libcurl's source")
set(velto_curl_source "${VELTO_CURL_SOURCE_ROOT}/curl-${velto_curl_version}")
if(NOT EXISTS "${velto_curl_source}/.unpacked")
  message(FATAL_ERROR "The source of libcurl ${velto_curl_version} is missing in ${VELTO_CURL_SOURCE_ROOT}: "
                      "run scripts/setup.sh, or configure with -DVELTO_STATIC=OFF")
endif()

enable_language(C)
file(GLOB velto_curl_sources "${velto_curl_source}/lib/*.c" "${velto_curl_source}/lib/vauth/*.c"
     "${velto_curl_source}/lib/vtls/*.c" "${velto_curl_source}/lib/vquic/vquic.c")
# Other systems, other TLS back ends, other protocols and what only they use.
list(FILTER velto_curl_sources EXCLUDE REGEX
     "/(amigaos|system_win32|version_win32|curl_multibyte|[a-z_]*sspi[a-z_]*|curl_gssapi|socks_gssapi|krb5|gsasl|[a-z_]*_gssapi|c-hyper|http2|memdebug|dict|file|ftp|ftplistparser|gopher|imap|ldap|openldap|mqtt|pop3|rtsp|smb|smtp|telnet|tftp|pingpong|curl_rtmp|curl_sasl|bearssl|gskit|gtls|mbedtls|mbedtls_threadlock|nss|rustls|schannel|schannel_verify|sectransp|wolfssl)\\.c$")
# Sources that compile to nothing in this configuration (c-ares, the
# synchronous and IPv4-only resolvers, PSL, HTTP/2 and 3, SASL, Negotiate,
# NTLM through winbind, FTP's helpers ...) and the few whose functions
# nothing that velto calls reaches (the option lookup, the version text,
# WebSocket frames, CRAM-MD5): the linker never took them from the archive,
# so compiling them bought nothing. Should something come to need one, the
# link fails; it cannot go missing quietly.
list(FILTER velto_curl_sources EXCLUDE REGEX
     "/(asyn-ares|hostip4|hostsyn|psl|h2h3|curl_ntlm_wb|http_negotiate|cleartext|cram|oauth2|curl_des|curl_fnmatch|curl_gethostname|curl_path|curl_range|easygetopt|easyoptions|fileinfo|inet_ntop|inet_pton|socketpair|strtok|timediff|version|wildcard|ws|x509asn1)\\.c$")
add_library(velto_curl STATIC ${velto_curl_sources})
target_include_directories(velto_curl PRIVATE ${CMAKE_CURRENT_LIST_DIR}/curl "${velto_curl_source}/lib"
                                              "${velto_curl_source}/include")
target_compile_definitions(velto_curl PRIVATE HAVE_CONFIG_H BUILDING_LIBCURL CURL_STATICLIB)
# Its code, not ours: built with its own warnings left alone, optimised in
# every build type.
target_compile_options(velto_curl PRIVATE -w -O2)
set_target_properties(velto_curl PROPERTIES C_COMPILER_LAUNCHER "${CMAKE_CXX_COMPILER_LAUNCHER}")
target_link_libraries(velto_curl PUBLIC OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
add_library(CURL::libcurl ALIAS velto_curl)

# The program links the C++ runtime statically; its debug information is split
# off, with its symbols, into <program>.debug beside it (found by gdb
# through the debug link).
function(velto_static_program target)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  add_custom_command(
    TARGET ${target}
    POST_BUILD
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    VERBATIM)
endfunction()
