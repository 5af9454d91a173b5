# Third-party libraries: zlib from the MinGW package, the rest cross-built by scripts/deps.sh into DVK_DEPS_PREFIX.
if(NOT DVK_DEPS_PREFIX)
  message(FATAL_ERROR "DVK_DEPS_PREFIX is not set: run scripts/test, which builds the dependencies first.")
endif()

# zlib is linked statically like every other library: the modules then ship without its DLL, and its heap calls
# resolve to the module's own (the memory manager's) C run-time functions. A cached import library from an older
# configuration is found again.
set(ZLIB_USE_STATIC_LIBS ON)
if(ZLIB_LIBRARY_RELEASE MATCHES "\\.dll\\.a$")
  unset(ZLIB_LIBRARY_RELEASE CACHE)
  unset(ZLIB_LIBRARY CACHE)
endif()
find_package(ZLIB REQUIRED)

set(OPENSSL_ROOT_DIR ${DVK_DEPS_PREFIX})
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL 3.0 REQUIRED)
foreach(t OpenSSL::Crypto OpenSSL::SSL)
  set_property(TARGET ${t} APPEND PROPERTY INTERFACE_LINK_LIBRARIES crypt32 ws2_32 user32 advapi32)
endforeach()

find_package(PNG 1.6 REQUIRED)
find_package(JPEG REQUIRED)

add_library(Dvk::Boost INTERFACE IMPORTED)
set_target_properties(Dvk::Boost PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${DVK_DEPS_PREFIX}/boost-include
  INTERFACE_COMPILE_DEFINITIONS BOOST_ALL_NO_LIB)
