# tinyobjloader (Debian libtinyobjloader-dev) is the yardstick for the reader's speed.
find_package(tinyobjloader QUIET)
if(tinyobjloader_FOUND)
    tessival_add_bench(bench_obj ObjBench.cpp LIBS tinyobjloader::tinyobjloader)
else()
    message(STATUS "tinyobjloader not found: bench_obj is not built")
endif()
