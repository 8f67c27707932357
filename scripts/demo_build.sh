# The demo build: the program pointed at stand-in services on one port of 127.0.0.1.
# Sourced by ./run (--demo) and ./test (which walks the program as a person does).

TORVESSA_DEMO_PORT=47811

build_demo() {
    local port=$TORVESSA_DEMO_PORT
    cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DTORVESSA_BUILD_BENCH=OFF \
        -DTORVESSA_RESOLVER_HOST="127.0.0.1:$port" -DTORVESSA_COUNTER_HOST="127.0.0.1:$port" \
        -DTORVESSA_COUNTER_ACCOUNT=1001 -DTORVESSA_CONFIG_PAGE_URL="http://127.0.0.1:$port" \
        -DTORVESSA_LINK_PREFIX="http://127.0.0.1" >/dev/null
    cmake --build build/demo -j "$(nproc)" --target torvessa torvessa_browser demo_services
}
