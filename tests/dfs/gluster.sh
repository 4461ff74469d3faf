#!/usr/bin/env bash
# A one-node GlusterFS volume for the tests, kept entirely in one state directory.
#
#   gluster.sh start STATEDIR   starts glusterd, creates and starts a volume of one brick in
#                               STATEDIR/brick, mounts it at STATEDIR/mnt, and returns once a
#                               file can be written and read back there
#   gluster.sh stop STATEDIR    unmounts the volume, deletes it, ends the daemons that start
#                               started, removes the network namespaces it made and the brick
#
# glusterd takes no loopback address for a brick, so the daemons and the client talk over a veth
# pair between two network namespaces of this harness's own, with addresses of 10.231.N.0/24
# (N free when start ran). glusterd also runs in a mount namespace of its own, where its state
# (/var/lib/glusterd), /run and its logs are directories of STATEDIR: the machine's own glusterd
# (if any) is never met. The FUSE client joins only the client's network namespace, so that its
# mount is seen by the tests. Needs root, glusterfs-server, glusterfs-client and /dev/fuse.
set -euo pipefail
# The daemons and ip live in sbin, which a user's PATH may lack.
PATH=$PATH:/usr/sbin:/usr/local/sbin

readonly VOLUME=seriesgen
readonly START_TIMEOUT=60 # seconds for glusterd to answer, and again for the mount to serve
readonly STOP_TIMEOUT=20  # seconds for a daemon to end after SIGTERM, before SIGKILL
readonly CLI_TIMEOUT=60   # seconds for one command of the gluster CLI
readonly NETNS_PREFIX=seriesgen-dfs

die() {
  echo "gluster.sh: $*" >&2
  exit 1
}

# The last lines of a log, so that a failure explains itself in CTest's output.
show_log() {
  local log=$1
  if [[ -s $log ]]; then
    echo "--- last lines of $log:" >&2
    tail -n 30 "$log" >&2
  else
    echo "--- $log is empty or missing" >&2
  fi
}

fail_start() {
  local log
  echo "gluster.sh: $*" >&2
  for log in "$STATE/glusterd.stdio" "$STATE/log/glusterd.log" "$STATE"/log/bricks/*.log \
    "$STATE/client.stdio" "$STATE/log/client.log"; do
    [[ -e $log ]] && show_log "$log"
  done
  stop_all
  exit 1
}

# The pid in FILE, if that process is still alive and its command line holds each of the
# words. A pid file left by a crash may name a pid that is now someone else's, so the command
# line is checked before anything is signalled. An ended process that nobody has reaped yet
# has an empty command line, so it counts as gone.
live_pid() {
  local file=$1 pid cmdline word
  shift
  [[ -r $file ]] || return 1
  pid=$(tr -dc '0-9' <"$file")
  [[ -n $pid ]] || return 1
  cmdline=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || return 1
  for word in "$@"; do
    [[ $cmdline == *"$word"* ]] || return 1
  done
  echo "$pid"
}

alive() {
  [[ -s /proc/$1/cmdline ]]
}

# Ends the process of pid FILE, if it is still the one the words describe, and waits for it.
stop_process() {
  local file=$1 pid waited=0
  shift
  if pid=$(live_pid "$file" "$@"); then
    kill -TERM "$pid" 2>/dev/null || true
    while alive "$pid"; do
      if ((waited == STOP_TIMEOUT * 10)); then
        echo "gluster.sh: pid $pid ($1) ignored SIGTERM for ${STOP_TIMEOUT}s; killing it" >&2
        kill -KILL "$pid" 2>/dev/null || true
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
  fi
  rm -f "$file"
}

# The gluster CLI, run in glusterd's namespaces, where it finds glusterd's socket and logs.
gluster_cli() {
  local pid
  pid=$(live_pid "$STATE/glusterd.pid" glusterd "$STATE/") || return 1
  timeout "$CLI_TIMEOUT" nsenter -t "$pid" -m -n gluster --mode=script "$@"
}

mounted() {
  awk -v dir="$STATE/mnt" '$5 == dir { found = 1 } END { exit !found }' /proc/self/mountinfo
}

# A client that has died leaves its mount behind, answering "Transport endpoint is not
# connected"; a process working in it keeps it busy. Either way the mount is taken away.
unmount_volume() {
  while mounted; do
    umount "$STATE/mnt" 2>/dev/null || umount -l "$STATE/mnt" ||
      die "$STATE/mnt cannot be unmounted"
  done
}

# The volume's brick daemons, which glusterd starts and names in pid files under its /run.
stop_bricks() {
  local file
  for file in "$STATE"/glusterd/run/gluster/vols/*/*.pid; do
    [[ -e $file ]] && stop_process "$file" glusterfsd "--brick-name $STATE/brick"
  done
  return 0
}

# The network namespaces named in STATEDIR/subnet, which holds the N of the pair start made;
# removing them removes the veth pair with them.
remove_namespaces() {
  local subnet side
  [[ -r $STATE/subnet ]] || return 0
  subnet=$(tr -dc '0-9' <"$STATE/subnet")
  if [[ -n $subnet ]]; then
    for side in server client; do
      ip netns delete "$NETNS_PREFIX-$subnet-$side" 2>/dev/null || true
    done
  fi
  rm -f "$STATE/subnet"
}

stop_all() {
  unmount_volume
  stop_process "$STATE/client.pid" glusterfs "$STATE/mnt"
  if live_pid "$STATE/glusterd.pid" glusterd "$STATE/" >/dev/null &&
    gluster_cli volume info "$VOLUME" >/dev/null 2>&1; then
    gluster_cli volume stop "$VOLUME" force >/dev/null 2>&1 || true
    gluster_cli volume delete "$VOLUME" >/dev/null 2>&1 || true
  fi
  stop_bricks
  stop_process "$STATE/glusterd.pid" glusterd "$STATE/"
  remove_namespaces
  # What was written on the volume is of no use once it is deleted; the logs stay.
  rm -rf "$STATE/brick"
}

# Claims the first N from one the pid picks, so that two harnesses on one machine take two
# subnets: a namespace's name is taken by one `ip netns add` only.
claim_subnet() {
  local first=$(($$ % 256)) i n
  for i in $(seq 0 255); do
    n=$(((first + i) % 256))
    if ip netns add "$NETNS_PREFIX-$n-server" 2>/dev/null; then
      echo "$n" >"$STATE/subnet"
      SUBNET=$n
      return 0
    fi
  done
  die "no free network namespace $NETNS_PREFIX-N-server for N in 0-255"
}

# The server's end is 10.231.N.1, the client's 10.231.N.2; the pair is made inside the two
# namespaces, so no link of the machine's own namespace is made or named.
make_network() {
  local server client
  claim_subnet
  server=$NETNS_PREFIX-$SUBNET-server client=$NETNS_PREFIX-$SUBNET-client
  ip netns add "$client"
  ip link add name dfs0 netns "$server" type veth peer name dfs1 netns "$client"
  ip -n "$server" address add "10.231.$SUBNET.1/24" dev dfs0
  ip -n "$client" address add "10.231.$SUBNET.2/24" dev dfs1
  ip -n "$server" link set lo up
  ip -n "$server" link set dfs0 up
  ip -n "$client" link set lo up
  ip -n "$client" link set dfs1 up
  SERVER=10.231.$SUBNET.1
}

# `ip netns exec` gives glusterd a mount namespace of its own, where its state, /run and logs
# are bound to STATEDIR; the binds end with that namespace. glusterd -N stays in the foreground,
# so the pid of the job is glusterd's.
start_glusterd() {
  local dirs=$STATE/glusterd _
  mkdir -p "$dirs/lib" "$dirs/run" "$STATE/log"
  ip netns exec "$NETNS_PREFIX-$SUBNET-server" bash -c '
    mount --bind "$1/lib" /var/lib/glusterd &&
      mount --bind "$1/run" /run &&
      mount --bind "$2" /var/log/glusterfs &&
      exec glusterd -N --log-file="$2/glusterd.log"' glusterd "$dirs" "$STATE/log" \
    </dev/null >"$STATE/glusterd.stdio" 2>&1 &
  echo $! >"$STATE/glusterd.pid"
  for _ in $(seq $((START_TIMEOUT * 10))); do
    live_pid "$STATE/glusterd.pid" glusterd "$STATE/" >/dev/null || fail_start "glusterd exited"
    gluster_cli volume list >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail_start "glusterd does not answer after ${START_TIMEOUT}s"
}

# The brick lies on whatever file system holds STATEDIR, often the root one, which gluster
# refuses without force.
start_volume() {
  mkdir -p "$STATE/brick"
  gluster_cli volume create "$VOLUME" "$SERVER:$STATE/brick" force >"$STATE/volume.log" 2>&1 ||
    fail_start "the volume was not created: $(cat "$STATE/volume.log")"
  gluster_cli volume start "$VOLUME" >"$STATE/volume.log" 2>&1 ||
    fail_start "the volume did not start: $(cat "$STATE/volume.log")"
}

# The client joins the client's network namespace only (nsenter keeps the mount namespace, where
# `ip netns exec` would make one that hides the mount), and stays in the foreground, so the pid
# of the job is the client's.
mount_volume() {
  local probe=$STATE/mnt/.gluster-probe _
  mkdir -p "$STATE/mnt"
  nsenter --net="/run/netns/$NETNS_PREFIX-$SUBNET-client" glusterfs -N \
    --volfile-server="$SERVER" --volfile-id="$VOLUME" --log-file="$STATE/log/client.log" \
    "$STATE/mnt" </dev/null >"$STATE/client.stdio" 2>&1 &
  echo $! >"$STATE/client.pid"
  for _ in $(seq $((START_TIMEOUT * 10))); do
    live_pid "$STATE/client.pid" glusterfs "$STATE/mnt" >/dev/null ||
      fail_start "the FUSE client exited"
    if mounted && echo "$SUBNET" 2>/dev/null >"$probe" &&
      [[ $(cat "$probe" 2>/dev/null) == "$SUBNET" ]]; then
      rm -f "$probe"
      return 0
    fi
    sleep 0.1
  done
  fail_start "$STATE/mnt does not serve a file after ${START_TIMEOUT}s"
}

start() {
  local tool
  [[ $(id -u) == 0 ]] || die "root is needed for network namespaces and mounts"
  for tool in glusterd glusterfs gluster ip nsenter mount umount timeout; do
    command -v "$tool" >/dev/null || die "$tool not found"
  done
  [[ -c /dev/fuse ]] || die "/dev/fuse is missing"
  # A volume left on this directory by an earlier run is ended first, and its state dropped,
  # so that this run starts clean: a brick that served a volume is refused by a new one.
  stop_all
  rm -rf "$STATE/glusterd" "$STATE/brick" "$STATE/log" "$STATE"/*.stdio "$STATE/volume.log"
  make_network
  start_glusterd
  start_volume
  mount_volume
  echo "gluster.sh: volume $VOLUME of $SERVER mounted at $STATE/mnt"
}

main() {
  [[ $# -eq 2 && ($1 == start || $1 == stop) ]] || die "usage: gluster.sh start|stop STATEDIR"
  # stop on a directory that was never made has nothing to end.
  [[ $1 == stop && ! -d $2 ]] && return 0
  mkdir -p "$2"
  STATE=$(cd "$2" && pwd -P)
  readonly STATE
  case $1 in
    start) start ;;
    stop) stop_all ;;
  esac
}

main "$@"
