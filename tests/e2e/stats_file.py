"""Reads the per-node statistics file that -stats= writes."""

import csv

# The columns every run writes, before the application's counters.
COLUMNS = [
    "node", "time_on_s", "starts", "packets_sent", "packets_received", "crc_failures",
    "acks_received", "transmit_s", "receive_s", "listen_s", "led_red_s", "led_green_s",
    "led_yellow_s", "tasks", "energy_mj", "energy_radio_mj", "energy_mcu_mj", "energy_leds_mj",
]


def read_stats(path):
    """(header, {node: row as a dict of text})."""
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    header = rows[0]
    return header, {int(r[0]): dict(zip(header, r)) for r in rows[1:]}


def seconds_to_ticks(text):
    """A time column, exact to the tick: whole seconds and 8 decimals."""
    whole, frac = text.split(".")
    return int(whole) * 4_000_000 + int(frac) // 25
