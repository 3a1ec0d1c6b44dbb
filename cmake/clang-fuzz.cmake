# Clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(TORVANE_SANITIZE_FLAGS "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS_INIT "${TORVANE_SANITIZE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TORVANE_SANITIZE_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fsanitize=address,undefined")
