#!/usr/bin/env bash
# A one-node Slurm cluster for the tests, kept entirely in one state directory.
#
#   slurm.sh start STATEDIR   writes a munge key and slurm.conf into STATEDIR, starts munged,
#                             slurmctld and slurmd, and returns once the node is idle
#   slurm.sh stop STATEDIR    ends the daemons that start started, and waits for them to go
#
# Clients reach the cluster with SLURM_CONF=STATEDIR/slurm.conf. Nothing outside STATEDIR is
# written, so the machine's own munge and Slurm (if any) are left alone. The daemons run as the
# calling user; the plugins chosen need neither cgroups nor systemd, so it works in containers.
set -euo pipefail
# The daemons live in sbin, which a user's PATH may lack.
PATH=$PATH:/usr/sbin:/usr/local/sbin

readonly START_TIMEOUT=60 # seconds for the node to become idle
readonly STOP_TIMEOUT=20  # seconds for a daemon to end after SIGTERM, before SIGKILL
readonly DAEMONS="slurmd slurmctld munged" # in the order stop ends them

die() {
  echo "slurm.sh: $*" >&2
  exit 1
}

# The last lines of a daemon's log, so that a failure explains itself in CTest's output.
show_log() {
  local log=$1
  if [[ -s $log ]]; then
    echo "--- last lines of $log:" >&2
    tail -n 30 "$log" >&2
  else
    echo "--- $log is empty or missing" >&2
  fi
}

fail_daemon() {
  local daemon=$1 why=$2
  echo "slurm.sh: $daemon $why" >&2
  show_log "$STATE/$daemon.log"
  [[ -s $STATE/$daemon.stdio ]] && show_log "$STATE/$daemon.stdio"
  stop_all
  exit 1
}

# The pid in DAEMON's pid file, if that process is still the daemon started on this STATEDIR.
# A pid file left by a crash may name a pid that is now someone else's, so the command line is
# checked for the daemon's name and this state directory before anything is signalled.
live_pid() {
  local daemon=$1 pid cmdline
  [[ -r $STATE/$daemon.pid ]] || return 1
  pid=$(tr -dc '0-9' <"$STATE/$daemon.pid")
  [[ -n $pid ]] || return 1
  cmdline=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || return 1
  [[ $cmdline == *"$daemon"* && $cmdline == *"$STATE/"* ]] || return 1
  echo "$pid"
}

stop_daemon() {
  local daemon=$1 pid waited=0
  if pid=$(live_pid "$daemon"); then
    kill -TERM "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do
      if ((waited >= STOP_TIMEOUT * 10)); then
        echo "slurm.sh: $daemon (pid $pid) ignored SIGTERM for ${STOP_TIMEOUT}s; killing it" >&2
        kill -KILL "$pid" 2>/dev/null || true
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
  fi
  rm -f "$STATE/$daemon.pid"
}

stop_all() {
  local daemon
  for daemon in $DAEMONS; do stop_daemon "$daemon"; done
}

# A TCP port that nothing listens on now. Two of them are needed, so the caller passes the
# one it already took to keep them apart.
free_port() {
  local taken=${1:-} port _
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    [[ $port == "$taken" ]] && continue
    if [[ -z $(ss -Hltn "sport = :$port" 2>/dev/null) ]]; then
      echo "$port"
      return 0
    fi
  done
  die "no free TCP port found in 100 tries"
}

start_munge() {
  # The key is new for every cluster: nothing else can talk to these daemons.
  rm -f "$STATE/munge.key"
  (umask 077 && head -c 1024 /dev/urandom >"$STATE/munge.key")
  munged --socket="$STATE/munge.socket" --key-file="$STATE/munge.key" \
    --pid-file="$STATE/munged.pid" --log-file="$STATE/munged.log" \
    --seed-file="$STATE/munged.seed" </dev/null >"$STATE/munged.stdio" 2>&1 ||
    fail_daemon munged "did not start"
  # munged forks before it writes its pid file; a credential round trip proves it serves.
  local _
  for _ in $(seq 50); do
    if munge -n -S "$STATE/munge.socket" 2>/dev/null | unmunge -S "$STATE/munge.socket" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  fail_daemon munged "does not answer on $STATE/munge.socket"
}

write_config() {
  local ctld_port slurmd_port
  ctld_port=$(free_port)
  slurmd_port=$(free_port "$ctld_port")
  mkdir -p "$STATE/ctld" "$STATE/spool"
  # An empty plug-in stack, so that no SPANK plug-in of the machine's /etc/slurm is loaded.
  : >"$STATE/plugstack.conf"
  cat >"$STATE/slurm.conf" <<EOF
# Written by tests/cluster/slurm.sh for one test run; everything lives in this directory.
ClusterName=seriesgen
SlurmctldHost=localhost(127.0.0.1)
SlurmUser=$(id -un)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$STATE/munge.socket
StateSaveLocation=$STATE/ctld
SlurmdSpoolDir=$STATE/spool
SlurmctldPidFile=$STATE/slurmctld.pid
SlurmdPidFile=$STATE/slurmd.pid
SlurmctldLogFile=$STATE/slurmctld.log
SlurmdLogFile=$STATE/slurmd.log
PlugStackConfig=$STATE/plugstack.conf
# No cgroups: processes are tracked through /proc, and tasks are not confined.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
# A node that was down (a slurmd restarted) comes back by itself.
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=60
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
}

# slurmctld and slurmd fork into the background themselves and write their pid files; their
# early messages (before the log file is open) go to DAEMON.stdio.
start_slurm_daemon() {
  local daemon=$1
  shift
  "$daemon" -f "$STATE/slurm.conf" "$@" </dev/null >"$STATE/$daemon.stdio" 2>&1 ||
    fail_daemon "$daemon" "did not start"
}

node_state() {
  sinfo -h -n localhost -o %T 2>/dev/null || true
}

wait_for_idle() {
  local deadline=$((SECONDS + START_TIMEOUT)) state="" daemon
  while ((SECONDS < deadline)); do
    state=$(node_state)
    [[ $state == idle ]] && return 0
    # A daemon that has died will not come back: fail now, not after the timeout. Its pid file
    # may not be written yet in the first moments, so only a file naming a dead process counts.
    for daemon in slurmctld slurmd; do
      if [[ -s $STATE/$daemon.pid ]] && ! live_pid "$daemon" >/dev/null; then
        fail_daemon "$daemon" "exited while the node was coming up"
      fi
    done
    sleep 0.2
  done
  echo "slurm.sh: the node is not idle after ${START_TIMEOUT}s (sinfo says '${state:-nothing}')" >&2
  sinfo -N -l >&2 2>&1 || true
  show_log "$STATE/slurmctld.log"
  show_log "$STATE/slurmd.log"
  stop_all
  exit 1
}

start() {
  local tool
  for tool in munged munge unmunge slurmctld slurmd sinfo ss; do
    command -v "$tool" >/dev/null || die "$tool not found"
  done
  # A Unix socket's path holds at most 107 bytes; munged would fail on a longer one.
  local socket=$STATE/munge.socket
  ((${#socket} <= 107)) ||
    die "$STATE is too long a path for munge's socket; give a shorter STATEDIR"
  # A cluster left running on this directory by an earlier run is ended first, and its state
  # (queued jobs, logs) is dropped so that this run starts clean.
  stop_all
  rm -rf "$STATE/ctld" "$STATE/spool" "$STATE"/*.log "$STATE"/*.stdio
  start_munge
  write_config
  export SLURM_CONF=$STATE/slurm.conf
  start_slurm_daemon slurmctld -i
  start_slurm_daemon slurmd -N localhost
  wait_for_idle
  echo "slurm.sh: cluster up (SLURM_CONF=$SLURM_CONF)"
}

main() {
  [[ $# -eq 2 && ($1 == start || $1 == stop) ]] || die "usage: slurm.sh start|stop STATEDIR"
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
