# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that need root: as_root runs its arguments as root, directly when the
# script runs as root, else through sudo, else through su (a Debian system installed with a root
# password has no sudo), which asks for root's password.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "Running as root through su; enter root's password:" >&2
    su root -c "$(printf '%q ' "$@")"
  fi
}
