#!/usr/bin/env bash
# Installs what building and testing Tarvek needs, only what is missing.
set -euo pipefail

# multimail: one end-to-end test opens Tarvek's REP in MultiMail itself.
packages=(g++ cmake pkg-config libncurses-dev libgtest-dev zip unzip arj tmux multimail)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}" | fold -s -w 79
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
