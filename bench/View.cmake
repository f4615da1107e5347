if(TARGET tessival_view)
    tessival_add_bench(bench_frame FrameBench.cpp LIBS tessival_gl_test_support tessival_view)
endif()
