# Third-party libraries: zlib from the MinGW package, the rest cross-built by scripts/deps.sh into DVK_DEPS_PREFIX.
if(NOT DVK_DEPS_PREFIX)
  message(FATAL_ERROR "DVK_DEPS_PREFIX is not set: run scripts/test, which builds the dependencies first.")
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
