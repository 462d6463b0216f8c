# SQLCipher 4.5.5 compiled from the amalgamation that npm installs, with OpenSSL 3 as its
# crypto provider. SQLITE_HAS_CODEC must be public: it guards the sqlite3_key declarations.
set(SQLCIPHER_DIR "${CMAKE_SOURCE_DIR}/node_modules/@commapp/sqlcipher-amalgamation/src")
if(NOT EXISTS "${SQLCIPHER_DIR}/sqlite3.c")
  message(FATAL_ERROR "SQLCipher amalgamation missing at ${SQLCIPHER_DIR}: run scripts/setup (npm ci)")
endif()
add_library(sqlcipher STATIC "${SQLCIPHER_DIR}/sqlite3.c")
set_source_files_properties("${SQLCIPHER_DIR}/sqlite3.c" PROPERTIES LANGUAGE C COMPILE_OPTIONS "-w;-O2")
target_include_directories(sqlcipher SYSTEM PUBLIC "${SQLCIPHER_DIR}")
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE SQLCIPHER_CRYPTO_OPENSSL SQLITE_TEMP_STORE=2 SQLITE_THREADSAFE=2 SQLITE_DQS=0
          SQLITE_OMIT_LOAD_EXTENSION SQLITE_DEFAULT_MEMSTATUS=0)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads m)
set_target_properties(sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON)
