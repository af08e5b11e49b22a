# Sourced by the test scripts. The builds and CTest run as many jobs as there
# are cores this process may use (nproc honours taskset and cgroup limits),
# unless the standard CMAKE_BUILD_PARALLEL_LEVEL / CTEST_PARALLEL_LEVEL say
# otherwise; the presets name no job counts, so both apply to every preset.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
