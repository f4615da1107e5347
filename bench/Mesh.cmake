tessival_add_bench(bench_mesh MeshBench.cpp)
