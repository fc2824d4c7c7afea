# Sourced by the scripts: makes sure the Debian packages they need are
# installed. As root the missing ones are installed with apt-get; any other
# user is told the command to run.
#
#   need_packages pkg...

need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; install them first:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # The mail tests run a Postfix of their own: the machine's is left
  # without a configuration and its service is kept from starting.
  local own_policy=
  if printf '%s\n' "${missing[@]}" | grep -qx postfix; then
    echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
    if [ ! -e /usr/sbin/policy-rc.d ]; then
      printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
      chmod 755 /usr/sbin/policy-rc.d
      own_policy=1
    fi
  fi
  apt-get update -q
  local status=0
  apt-get install -y -q --no-install-recommends "${missing[@]}" || status=$?
  [ -n "$own_policy" ] && rm -f /usr/sbin/policy-rc.d
  return $status
}

# What building the programs needs (libfcgi: the web pages; GMime and
# libxml2: orvane-mail's reading of mail).
BUILD_PACKAGES=(g++ cmake make libgtest-dev googletest libncurses-dev libfcgi-dev
                pkg-config libgmime-3.0-dev libxml2-dev)
# What the whole test run needs besides: terminals, system-call counts,
# manual lint, the fuzzers, the real board and the package tools.
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" tmux strace mandoc clang libclang-rt-14-dev fbb telnet
               iproute2 util-linux file dpkg-dev python3
               build-essential debhelper po-debconf ucf fakeroot lintian adduser
               tzdata   # the local-time tests use a real zone
               systemd  # systemd-analyze checks the units
               cups printer-driver-cups-pdf poppler-utils enscript  # kastryn-print to a PDF printer
               chromium fonts-dejavu-core lighttpd apache2 libapache2-mod-fcgid  # the web test
               postfix swaks  # requests by e-mail through a Postfix of the test's own
               mmdebstrap uidmap sbuild piuparts autopkgtest diffoscope-minimal)  # Debian's own package tests
