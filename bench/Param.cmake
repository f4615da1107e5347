tessival_add_bench(bench_param ParamBench.cpp)
target_include_directories(bench_param PRIVATE ${PROJECT_SOURCE_DIR}/tests)
