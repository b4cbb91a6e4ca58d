#!/usr/bin/env bash
# Rewrites the committed scan series made by kevo-sim: the sample run of scripts/run-demo and
# the small fixtures of the model and fit tests. Run from anywhere after building kevo-sim;
# KEVO_SIM names another build of it. Read the differences before committing them.
set -euo pipefail
cd "$(dirname "$0")/.."
sim="${KEVO_SIM:-build/bin/kevo-sim}"
make() {
  local out="$1"
  shift
  rm -rf "$out"
  "$sim" --out "$out" "$@"
}
make tests/fixtures/sample --rpm 50000 --meniscus 5.9 --bottom 7.2 \
  --component c=0.7,s=4.3,D=5.9e-7 --component c=0.1,s=6.7,D=4.65e-7 \
  --scans 25 --first 600 --every 480 --noise 0.004 --seconds-per-cm 40 --seed 2026 --step 0.003
make tests/fixtures/sim/exact --rpm 42000 --meniscus 5.9 --bottom 7.2 \
  --component c=0.8,s=4.3,D=6.1e-7 --scans 10 --first 900 --every 900 --noise 0 --step 0.005
make tests/fixtures/sim/ti-ri --rpm 50000 --meniscus 6.0 --bottom 7.2 \
  --component c=0.6,s=5.0,D=5.5e-7 --scans 10 --first 720 --every 720 --noise 0.003 \
  --ti 0.01 --ri 0.02 --baseline 0.05 --seed 7 --step 0.005
make tests/fixtures/sim/synthetic --rpm 20000 --meniscus 5.9 --bottom 7.2 --synthetic 6.2 \
  --component c=1.0,s=4.3,D=6.1e-7 --scans 10 --first 300 --every 300 --noise 0.002 \
  --seed 3 --step 0.005
make tests/fixtures/sim/interference --interference --rpm 50000 --meniscus 6.1 --bottom 7.2 \
  --component c=3.0,s=4.3,D=6.1e-7 --component c=0.4,s=6.7,D=4.65e-7 --scans 8 --first 600 \
  --every 900 --noise 0.005 --seed 11 --step 0.0014
