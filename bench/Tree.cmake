tessival_add_bench(bench_tree TreeBench.cpp)
