#!/usr/bin/env bash
# Starts a database-only process (vokserver --mode db): the rules run with a
# database link and no client listener. The database is the Python peer
# unless VOK_DB_PORT names one; everything else as scripts/run-entry.sh.
#
#     scripts/run-db.sh
set -euo pipefail
VOK_ROLE=db VOK_SCRIPT_NAME=run-db.sh exec "$(dirname "$0")/run-entry.sh" 0
