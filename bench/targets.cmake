# The benchmark programs; bench/run builds them in a tree of its own and drives them.
set(bench_dir ${CMAKE_CURRENT_LIST_DIR})

add_executable(bench_http_fetch ${bench_dir}/http_fetch.cpp)
target_link_libraries(bench_http_fetch PRIVATE skelmer_fetch Qt6::Core)

add_executable(bench_ftp_fetch ${bench_dir}/ftp_fetch.cpp)
target_link_libraries(bench_ftp_fetch PRIVATE skelmer_fetch Qt6::Core)

add_executable(bench_intake_client ${bench_dir}/intake_client.c)
target_link_libraries(bench_intake_client PRIVATE Threads::Threads)

add_executable(bench_floor_server ${bench_dir}/floor_server.c)
target_link_libraries(bench_floor_server PRIVATE Threads::Threads)
