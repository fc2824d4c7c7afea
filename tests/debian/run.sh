#!/usr/bin/env bash
# The Debian package tested as Debian tests its packages, in roots made from
# nothing by mmdebstrap from this machine's own apt sources (read now, from
# /etc/apt), never over this machine's files:
#
#   build        sbuild in its unshare mode: a root with build-essential and
#                the Build-Depends only, as an unprivileged user
#   lintian      at pedantic level, on what sbuild built
#   reproducible a second build with another build path, date, time zone,
#                locale and number of jobs: every .deb byte for byte the same
#   releases     1.2 and 1.3 built the same way from their sources (releases/)
#   piuparts     install and purge, upgrades from 1.2 and from 1.3, remove and
#                purge, with the sysop's answer that the data goes (piuparts/)
#   autopkgtest  debian/tests against the installed package, in a fresh root
#                of autopkgtest's unshare backend
#
#   tests/debian/run.sh SOURCE_TREE WORK_DIR [STEP...]
#
# Needs root (piuparts), which runs the unprivileged steps as the user
# qsl-build, made here with subordinate IDs when missing. The roots are kept
# in WORK_DIR/roots for a day. Each step's log is WORK_DIR/STEP.log.
# Exit status: 0 passed, 1 failed, 77 skipped (only outside CI).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "${1:?source tree}" && pwd)
work=${2:?work directory}
asked_work=$work
shift 2
steps=("$@")
chosen_steps=${steps[*]}
builder=qsl-build
jobs=${QSL_JOBS:-$(nproc 2>/dev/null || echo 2)}  # QSL_JOBS=n: n jobs a build
third=$(( jobs / 3 > 0 ? jobs / 3 : 1 ))  # for each of the three builds at once

log() { printf '%s debian: %s\n' "$(date -u +%H:%M:%S)" "$*"; }
fail() { log "FAILED: $*"; exit 1; }
skip() {
  if [ -n "${CI:-}" ]; then fail "$*"; fi
  log "skipped: $*"
  exit 77
}

[ "$(id -u)" -eq 0 ] || skip "needs root (piuparts, and a user with subordinate IDs for the rest)"
for tool in mmdebstrap sbuild piuparts autopkgtest diffoscope lintian newuidmap dpkg-scanpackages; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/packages.sh installs it)"
done

# --- the unprivileged user of sbuild and autopkgtest -------------------------

# A system user with a range of subordinate user and group IDs of its own,
# taken above every range already given out.
make_builder() {
  getent passwd "$builder" >/dev/null ||
    useradd --system --create-home --home-dir "/var/lib/$builder" --shell /usr/sbin/nologin \
            --comment "QSL bureau package builds" "$builder"
  local file kind
  for file in /etc/subuid /etc/subgid; do
    touch "$file"
    grep -q "^$builder:" "$file" && continue
    kind=${file#/etc/sub}
    local start
    start=$(awk -F: 'BEGIN { top = 100000 } { end = $2 + $3; if (end > top) top = end }
                     END { print int((top + 65535) / 65536) * 65536 }' "$file")
    usermod "--add-sub${kind}s" "$start-$((start + 65535))" "$builder"
  done
}

as_builder() {
  runuser -u "$builder" -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="/var/lib/$builder" \
    LANG=C.UTF-8 ${DEB_BUILD_OPTIONS:+DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS"} \
    ${SBUILD_CONFIG:+SBUILD_CONFIG="$SBUILD_CONFIG"} "$@"
}

make_builder
mkdir -p "$work"
work=$(cd "$work" && pwd)
# The builder reads the roots and the sources and writes its results in
# WORK_DIR; where a parent directory keeps it out (a clone in /root), the
# run works in a directory of its own instead.
if ! runuser -u "$builder" -- test -x "$work"; then
  work=$(mktemp -d /var/tmp/qsl-bureau-debian.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  log "$asked_work is out of $builder's reach: working in $work"
fi
chmod 755 "$work"
roots=$work/roots
mkdir -p "$roots"

# --- roots made from nothing ---------------------------------------------

suite=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
arch=$(dpkg --print-architecture)

# The apt sources of this machine, as apt reads them.
apt_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && grep -Eq '^[[:space:]]*(deb|Types:)' "$file" && echo "$file"
  done
  return 0
}

# The roots: buildd (build-essential and apt) for sbuild, minbase (what
# every Debian system has) for piuparts and autopkgtest.
buildd_root=$roots/$suite-$arch-buildd.tar
minbase_root=$roots/$suite-$arch-minbase.tar.gz

# make_root VARIANT TARBALL: a root of that mmdebstrap variant, made again
# when missing or older than a day (its package lists would be stale).
make_root() {
  local variant=$1 tarball=$2 sources
  [ -z "$(find "$tarball" -mmin -1440 2>/dev/null)" ] || return 0
  mapfile -t sources < <(apt_sources)
  [ ${#sources[@]} -gt 0 ] || fail "no apt sources in /etc/apt"
  log "making a $variant root of $suite from ${sources[*]}"
  # made under another name (with the same extension, which tells
  # mmdebstrap the format), so that a root cut short is never taken
  local new=$roots/new-${tarball##*/}
  rm -rf "$new"
  mmdebstrap --variant="$variant" "$suite" "$new" "${sources[@]}" \
    >"$work/roots-$variant.log" 2>&1 || fail "mmdebstrap: see $work/roots-$variant.log"
  chmod 644 "$new"
  mv "$new" "$tarball"
}

# --- building with sbuild --------------------------------------------------

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)

# source_package TREE DIR: the source package of TREE (its tracked and
# unignored files when it is a git checkout) in DIR; prints the .dsc.
source_package() {
  local tree=$1 dir=$2 name version
  name=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Source)
  version=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
  rm -rf "$dir"
  mkdir -p "$dir/$name-$version"
  if git -C "$tree" rev-parse --show-toplevel >/dev/null 2>&1 &&
     [ "$(git -C "$tree" rev-parse --show-toplevel)" = "$tree" ]; then
    (cd "$tree" && git ls-files -z --cached --others --exclude-standard |
       while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
       xargs -0 cp --parents -t "$dir/$name-$version")
  else
    cp -a "$tree/." "$dir/$name-$version"
  fi
  (cd "$dir" && dpkg-source --build "$name-$version" >/dev/null)
  chown -R "$builder:" "$dir"
  echo "$dir/${name}_$version.dsc"
}

# sbuild_build DSC OUT [sbuild options]: the binary packages of DSC built in
# a clean root, into OUT.
sbuild_build() {
  make_root buildd "$buildd_root"
  local dsc=$1 out=$2
  shift 2
  rm -rf "$out"
  install -d -o "$builder" -g "$builder" "$out"
  (cd "$out" && as_builder sbuild --chroot-mode=unshare --chroot="$buildd_root" --dist="$suite" \
     --no-run-lintian --no-run-piuparts --no-run-autopkgtest --build-dir="$out" "$@" "$dsc" \
     >"$out.log" 2>&1) || { tail -n 40 "$out.log"; fail "sbuild of ${dsc##*/}: see $out.log"; }
}

build() {
  make_root buildd "$buildd_root"
  local dsc
  dsc=$(source_package "$source" "$work/source")
  sbuild_build "$dsc" "$work/build" --build-path=/build/qsl-bureau --jobs="$jobs"
  log "built in a clean $suite root: $(cd "$work/build" && echo *.deb)"
}

built_debs() {
  ls "$work"/build/*.deb >/dev/null 2>&1 || fail "nothing built: run the build step first"
  ls "$work"/build/*.deb
}

lintian_step() {
  local debs
  mapfile -t debs < <(built_debs)
  as_builder lintian --pedantic --display-level '>=pedantic' --fail-on error,warning,info,pedantic \
    "$work/source/qsl-bureau_$version.dsc" "${debs[@]}" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian"; }
  [ ! -s "$work/lintian.log" ] || { cat "$work/lintian.log"; fail "lintian reports tags"; }
  log "lintian at pedantic level, the source and $(cd "$work/build" && echo *.deb): no tags"
}

# --- reproducible ----------------------------------------------------------

# The same source built again as differently as a build can be run: another
# build path and number of jobs, and dpkg-buildpackage started by a wrapper
# that sets the clock a year and a month ahead (faketime), another time
# zone, locale (a real one: locales-all), umask, home and kernel version.
reproducible() {
  local config=$work/varied.sbuildrc
  cat >"$config" <<'CONFIG'
# sbuild runs the command in a shell, after replacing its percent escapes
# (there is no percent sign here).
$external_commands = { 'starting-build-commands' => [ [ <<'COMMAND' ] ] };
cat >/usr/local/bin/varied-build <<'SCRIPT'
#!/bin/sh
export TZ=Pacific/Kiritimati LANG=fr_CH.UTF-8 LC_ALL=fr_CH.UTF-8 LANGUAGE=fr_CH:fr
export HOME=/nonexistent/second-build
umask 0002
exec setarch "$(uname -m)" --uname-2.6 faketime "+398 days" sh -c \
  'echo "varied build: $(date), kernel $(uname -r), umask $(umask), HOME $HOME, TZ $TZ" >&2; exec "$@"' \
  sh "$@"
SCRIPT
chmod 755 /usr/local/bin/varied-build
COMMAND
$build_env_cmnd = '/usr/local/bin/varied-build';
1;
CONFIG
  chmod 644 "$config"
  built_debs >/dev/null
  make_root buildd "$buildd_root"
  SBUILD_CONFIG=$config sbuild_build "$work/source/qsl-bureau_$version.dsc" "$work/build-varied" \
    --build-path=/build/another/path/qsl-bureau-"$version" --jobs=$((third + 1)) \
    --add-depends="faketime, locales-all"
  local deb differ=0
  for deb in "$work"/build/*.deb; do
    if ! cmp -s "$deb" "$work/build-varied/${deb##*/}"; then
      differ=1
      diffoscope --text "$work/reproducible-${deb##*/}.diff" "$deb" "$work/build-varied/${deb##*/}" >/dev/null || true
      head -n 60 "$work/reproducible-${deb##*/}.diff"
      log "${deb##*/} differs: see $work/reproducible-${deb##*/}.diff"
    fi
  done
  [ "$differ" -eq 0 ] || fail "the build is not reproducible"
  log "reproducible: the varied build gave the same bytes for $(cd "$work/build" && echo *.deb)"
}

# --- releases --------------------------------------------------------------

# The packages of the releases that installed machines hold, built from
# their sources in releases/ (a clone without history has them too); their
# Build-Depends lacked pkg-config and Python, given here.
releases() {
  local tarball pids=() status=0 pid
  make_root buildd "$buildd_root"
  for tarball in "$here"/releases/qsl-bureau_*.tar.xz; do
    build_release "$tarball" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  [ "$status" -eq 0 ] || fail "a release did not build"
}

build_release() {
  local release dsc
  release=$(basename "$1" .tar.xz)
  rm -rf "$work/releases/$release"
  mkdir -p "$work/releases/$release"
  tar -xJf "$1" -C "$work/releases/$release"
  dsc=$(source_package "$work/releases/$release/qsl-bureau-${release#qsl-bureau_}" \
                       "$work/releases/$release/source")
  DEB_BUILD_OPTIONS=noddebs sbuild_build "$dsc" "$work/releases/$release/build" \
    --jobs="$third" --add-depends="pkg-config, python3"
  log "release ${release#qsl-bureau_} built: $(cd "$work/releases/$release/build" && echo *.deb)"
}

# --- piuparts --------------------------------------------------------------

# A repository of one release's package, for piuparts to upgrade from.
release_repository() {
  local release=$1 repo=$work/repo-$1
  rm -rf "$repo"
  mkdir -p "$repo"
  cp "$work"/releases/qsl-bureau_"$release"/build/*.deb "$repo/" 2>/dev/null ||
    fail "release $release not built: run the releases step first"
  (cd "$repo" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
  echo "$repo"
}

# piuparts_run NAME [REPOSITORY]: piuparts on what the build step built, in
# a fresh minbase root (its mounts in a namespace of their own); with a
# repository of a release, the upgrade from it instead of the install.
piuparts_run() {
  local name=$1 repo=${2:-} debs scripts=$work/piuparts-scripts-$1 options=(--no-upgrade-test)
  mapfile -t debs < <(built_debs | grep -v -- -dbgsym_)
  rm -rf "$scripts"
  cp -r "$here/piuparts" "$scripts"
  if [ -n "$repo" ]; then
    # The machine's own sources stay as they are (--keep-sources-list),
    # so the release's repository is added before piuparts updates apt.
    cat >"$scripts/post_chroot_unpack_50_release" <<SCRIPT
#!/bin/sh
echo "deb [trusted=yes] file://$repo ./" >/etc/apt/sources.list.d/qsl-bureau-release.list
SCRIPT
    chmod 755 "$scripts/post_chroot_unpack_50_release"
    options=(--no-install-purge-test --bindmount="$repo")
  fi
  mkdir -p "$work/piuparts-tmp"
  unshare --mount --propagation private \
    piuparts --basetgz="$minbase_root" --distribution="$suite" --keep-sources-list \
      --scriptsdir="$scripts" --tmpdir="$work/piuparts-tmp" \
      --log-file="$work/piuparts-$name.log" "${options[@]}" "${debs[@]}" >/dev/null 2>&1 ||
    { tail -n 60 "$work/piuparts-$name.log"; fail "piuparts $name: see $work/piuparts-$name.log"; }
  grep -q "PASS: All tests" "$work/piuparts-$name.log" || fail "piuparts $name did not pass"
}

piuparts_step() {
  local repo release
  make_root minbase "$minbase_root"
  piuparts_run install
  log "piuparts: install, remove and purge passed"
  for release in 1.2 1.3; do
    repo=$(release_repository "$release")
    piuparts_run "upgrade-$release" "$repo"
    grep -q "Unpacking qsl-bureau ($release)" "$work/piuparts-upgrade-$release.log" ||
      fail "piuparts did not install $release first: see $work/piuparts-upgrade-$release.log"
    log "piuparts: upgrade from $release, remove and purge passed"
  done
}

# --- autopkgtest -----------------------------------------------------------

autopkgtest_step() {
  local debs status=0
  mapfile -t debs < <(built_debs | grep -v -- -dbgsym_)
  make_root minbase "$minbase_root"
  rm -rf "$work/autopkgtest" "$work/autopkgtest-tmp"
  install -d -o "$builder" -g "$builder" "$work/autopkgtest" "$work/autopkgtest-tmp"
  # The unshare backend gives each test root and PID, IPC, mount and UTS
  # namespaces of its own, so the board can run there, but no network
  # namespace (it claims no isolation-container): the tests that run the
  # board make theirs.
  as_builder autopkgtest --apt-upgrade --output-dir="$work/autopkgtest" "${debs[@]}" \
    "$work/source/qsl-bureau-$version/" -- unshare --tarball="$minbase_root" \
    --prefix="$work/autopkgtest-tmp/root." >"$work/autopkgtest.log" 2>&1 || status=$?
  cat "$work/autopkgtest/summary" 2>/dev/null || tail -n 40 "$work/autopkgtest.log"
  # 2: a test was skipped, 8: none ran; either is a test that did not pass.
  [ "$status" -eq 0 ] || fail "autopkgtest (status $status): see $work/autopkgtest.log"
  log "autopkgtest: every test of debian/tests passed in a fresh $suite root (unshare)"
}

run_step() {
  local step=$1 start
  start=$(date +%s)
  case $step in
    build) build ;;
    lintian) lintian_step ;;
    reproducible) reproducible ;;
    releases) releases ;;
    piuparts) piuparts_step ;;
    autopkgtest) autopkgtest_step ;;
    *) fail "unknown step $step" ;;
  esac
  log "$step took $(( $(date +%s) - start )) s"
}

# run_together STEP...: the steps at once; each one's output is shown when
# it ends.
run_together() {
  local step pids=() status=0 i
  for step; do
    run_step "$step" >"$work/$step.out" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || status=1
    cat "$work/${*:i+1:1}.out"
  done
  [ "$status" -eq 0 ] || fail "a step failed"
}

if [ -n "$chosen_steps" ]; then
  for step in "${steps[@]}"; do run_step "$step"; done
else
  # The builds after the first, and the roots they do not need, at once;
  # then the tests of the installed package at once.
  started=$(date +%s)
  run_step build
  make_root minbase "$minbase_root"
  run_together reproducible releases lintian
  run_together piuparts autopkgtest
  log "every step took $(( $(date +%s) - started )) s"
fi
log "all passed"
