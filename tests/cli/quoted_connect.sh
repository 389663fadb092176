#!/bin/bash
# tessaro-cli connect and refresh against tessaro-quoted on loopback: directly,
# through danted (SOCKS4, SOCKS5), microsocks (SOCKS5 with user and password) and
# tinyproxy (HTTP CONNECT), and the server's fault plan. A proxy that is not
# installed or cannot start is reported as skipped with the reason.
source "$(dirname "$0")/lib.bash"
quoted="$(dirname "$cli")/tessaro-quoted"
[ -x "$quoted" ] || { echo "FAIL: no $quoted"; exit 1; }
export XDG_CONFIG_HOME="$work/config"

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

"$cli" gen --out "$work/srv" --securities 8 --days 5 --five-minute-days 1 --one-minute-days 1 \
    --today 2025-06-13 --now 10:15 >/dev/null || fail "gen"

# server NAME ARGS...: starts tessaro-quoted and sets port.
server() {
    local name=$1
    shift
    "$quoted" --appdir "$work/srv" --listen 127.0.0.1:0 --speed 60 --start 10:00 "$@" \
        >"$work/$name.out" 2>"$work/$name.err" <"${server_stdin:-/dev/null}" &
    pids+=($!)
    port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/^listening 127\.0\.0\.1://p' "$work/$name.out" 2>/dev/null)
        [ -n "$port" ] && return 0
        sleep 0.05
    done
    fail "$name: the server did not start: $(cat "$work/$name.err")"
    port=1
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# proxy NAME PORT COMMAND...: starts a proxy; false (with the reason shown) when it cannot.
proxy() {
    local name=$1 p=$2
    shift 2
    command -v "$1" >/dev/null || [ -x "$1" ] || { echo "SKIP: $name: $1 is not installed"; return 1; }
    "$@" >"$work/$name.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null && return 0
        kill -0 "${pids[-1]}" 2>/dev/null || break
        sleep 0.05
    done
    echo "SKIP: $name could not start: $(head -c 300 "$work/$name.log")"
    return 1
}
csv='^2025-06-13 10:[0-9][0-9]:[0-9][0-9],SH600000,[0-9]+\.[0-9][0-9],[0-9]+,[0-9]+$'

server direct
out=$("$cli" connect --appdir "$work/c1" --server "127.0.0.1:$port" --watch SH600000,SZ000001 --seconds 2 2>&1)
[ $? = 0 ] || fail "direct: exit status; $out"
for p in "正在连接，请稍候..." "正在获取股票代码表..." "正在获取板块列表..." "正在获取[银行]板块数据..." "connected"; do
    grep -qF -- "$p" <<<"$out" || fail "direct: missing '$p'"
done
grep -Eq "$csv" <<<"$out" || fail "direct: no quote line of SH600000: $out"
[ -f "$work/c1/block/银行.blk" ] || fail "direct: the bank block file was not written"
[ -s "$work/c1/base/Power.pwr" ] || fail "direct: base/Power.pwr was not written"
# Without --account the client logs in as the guest, with the password the server agrees on.
grep -qE "login #[0-9]+ guest$" "$work/direct.err" || fail "direct: no guest login: $(cat "$work/direct.err")"
# The demo market's own industry blocks came over the wire with the same members.
industries=$("$cli" block list --appdir "$work/srv" | awk -F, '$2 == 0 && $3 == "行业" { print $1 }')
[ "$(wc -l <<<"$industries")" -ge 20 ] || fail "direct: the generated market has no industry blocks: $industries"
while read -r b; do
    [ -f "$work/c1/block/$b.blk" ] || { fail "direct: no client file of the industry block $b"; continue; }
    [ "$("$cli" block show --appdir "$work/c1" "$b" | cut -d, -f1)" = "$("$cli" block show --appdir "$work/srv" "$b" | cut -d, -f1)" ] ||
        fail "direct: the members of $b differ between server and client"
done <<<"$industries"
# A second login asks only for what changed: no server block file again (the
# server's 自选股1 is offered each time but never replaces the user's own list).
out=$("$cli" connect --appdir "$work/c1" --server "127.0.0.1:$port" 2>&1)
grep -F "板块数据" <<<"$out" | grep -vqF "[自选股1]" && fail "second login fetched unchanged blocks again: $out"
expect "refresh" 0 "100%" "refreshed 8 securities" -- refresh --appdir "$work/c1" --server "127.0.0.1:$port"
direct_port=$port

# Through the real proxies.
dport=$(free_port)
cat >"$work/danted.conf" <<CONF
logoutput: $work/danted.log2
internal: 127.0.0.1 port = $dport
external: 127.0.0.1
clientmethod: none
socksmethod: none
user.privileged: root
user.unprivileged: nobody
client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
socks pass { from: 127.0.0.0/8 to: 127.0.0.1/32 port = $direct_port command: connect }
socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }
CONF
if proxy danted "$dport" "$(command -v danted || echo /usr/sbin/danted)" -f "$work/danted.conf" -N 1 -p "$work/danted.pid"; then
    for scheme in socks4 socks5; do
        out=$("$cli" connect --appdir "$work/c-$scheme" --server "127.0.0.1:$direct_port" --proxy "$scheme://127.0.0.1:$dport" \
            --watch SH600000 --seconds 2 2>&1)
        [ $? = 0 ] || fail "$scheme via danted: $out"
        grep -Eq "$csv" <<<"$out" || fail "$scheme via danted: no quotes: $out"
    done
    # A destination the rules refuse: SOCKS4 answers 0x5B.
    expect "socks4 refused" 3 "无法连接,请检测是否已经连接Internet!" -- \
        connect --appdir "$work/c-x" --server "127.0.0.1:$((direct_port + 1))" --proxy "socks4://127.0.0.1:$dport"
fi
mport=$(free_port)
if proxy microsocks "$mport" microsocks -i 127.0.0.1 -p "$mport" -u ann -P secret; then
    out=$("$cli" connect --appdir "$work/c-m" --server "127.0.0.1:$direct_port" --proxy "socks5://ann:secret@127.0.0.1:$mport" \
        --watch SH600000 --seconds 2 2>&1)
    [ $? = 0 ] || fail "socks5 with user via microsocks: $out"
    grep -Eq "$csv" <<<"$out" || fail "microsocks: no quotes: $out"
    expect "microsocks wrong password" 3 "无法连接" -- \
        connect --appdir "$work/c-x" --server "127.0.0.1:$direct_port" --proxy "socks5://ann:bad@127.0.0.1:$mport"
fi
tport=$(free_port)
printf 'Port %s\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nUser nobody\nGroup nogroup\nMaxClients 10\nConnectPort %s\n' \
    "$tport" "$direct_port" >"$work/tp.conf"
if proxy tinyproxy "$tport" "$(command -v tinyproxy || echo /usr/bin/tinyproxy)" -d -c "$work/tp.conf"; then
    out=$("$cli" connect --appdir "$work/c-h" --server "127.0.0.1:$direct_port" --proxy "http://127.0.0.1:$tport" \
        --watch SH600000 --seconds 2 2>&1)
    [ $? = 0 ] || fail "http via tinyproxy: $out"
    grep -Eq "$csv" <<<"$out" || fail "tinyproxy: no quotes: $out"
    # HTTP 407: a proxy that wants credentials.
    aport=$(free_port)
    sed "s/^Port .*/Port $aport/" "$work/tp.conf" >"$work/tp-auth.conf"
    echo "BasicAuth ann secret" >>"$work/tp-auth.conf"
    if proxy tinyproxy-auth "$aport" "$(command -v tinyproxy || echo /usr/bin/tinyproxy)" -d -c "$work/tp-auth.conf"; then
        expect "http 407" 3 "无法连接" -- connect --appdir "$work/c-x" --server "127.0.0.1:$direct_port" --proxy "http://127.0.0.1:$aport"
    fi
fi

# The server's fault plan.
server split --fault split=1
expect "1-byte writes" 0 "connected" -- connect --appdir "$work/c-s" --server "127.0.0.1:$port"
server refuse --fault "refuse-login=no entry today"
expect "refused login" 4 "no entry today" -- connect --appdir "$work/c-r" --server "127.0.0.1:$port"
for code in 0xA003 0xA004 0xA006; do
    server "close$code" --fault "close-at=$code"
    expect "close at $code" 3 -- connect --appdir "$work/c-c" --server "127.0.0.1:$port"
done
for code in 0xA002 0xA006; do
    server "garble$code" --fault "garble=$code"
    expect "garbled reply to $code" 3 "连接已断开!" -- connect --appdir "$work/c-g" --server "127.0.0.1:$port"
done

# A silent server: the connect fails within the (shortened) time limit.
server silent --fault silent
t0=$(date +%s%N)
TESSARO_CONNECT_LIMIT_MS=1500 expect "silent server" 3 "无法连接,请检测是否已经连接Internet!" -- \
    connect --appdir "$work/c-q" --server "127.0.0.1:$port" --seconds 30
elapsed=$((($(date +%s%N) - t0) / 1000000))
[ "$elapsed" -lt 10000 ] || fail "silent server: the connect took ${elapsed} ms"

# The operator's close and reinit on the server's stdin end the client, which
# does not connect again.
for op in close reinit; do
    mkfifo "$work/ctl-$op"
    exec 7<>"$work/ctl-$op"
    server_stdin="$work/ctl-$op" server "op-$op"
    server_stdin=""
    "$cli" connect --appdir "$work/c-$op" --server "127.0.0.1:$port" --seconds 60 >"$work/client-$op.out" 2>&1 &
    client=$!
    for _ in $(seq 200); do grep -qx connected "$work/client-$op.out" && break; sleep 0.05; done
    grep -qx connected "$work/client-$op.out" || fail "$op: the client did not connect: $(cat "$work/client-$op.out")"
    echo "$op" >&7
    for _ in $(seq 200); do kill -0 "$client" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$client" 2>/dev/null; then
        fail "$op: the client still runs after the server's $op"
        kill "$client"
    fi
    wait "$client" || fail "$op: exit status $?"
    exec 7>&-
    [ "$(grep -c '^.*connect #' "$work/op-$op.err")" = 1 ] || fail "$op: the client connected again: $(cat "$work/op-$op.err")"
done
grep -qF "服务器端重新初始化,请稍后重连..." "$work/client-reinit.out" || fail "reinit: the text was not shown"

finish quoted_connect
