#!/usr/bin/env bash
# Starts a database-only process (vokserver --mode db): the rules run with a
# database link and no client listener. The database is the Python peer
# unless VOK_DB_PORT names one; everything else as scripts/run-entry.sh.
#
#     scripts/run-db.sh
set -euo pipefail
# --help: the comment above, what the script does and takes.
case " $* " in *" --help "* | *" -h "*) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
VOK_ROLE=db VOK_SCRIPT_NAME=run-db.sh exec "$(dirname "$0")/run-entry.sh" 0
