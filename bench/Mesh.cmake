tessival_add_bench(bench_mesh MeshBench.cpp)
tessival_add_bench(bench_fan FanBench.cpp)
