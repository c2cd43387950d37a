// Line icons on a 24 × 24 grid, strokes only, so they take the colour of the text around them.
export const icon_paths = {
  back: ["M19 12H5", "M11 18l-6-6 6-6"],
  wallet: [
    "M4 7.5A2.5 2.5 0 0 1 6.5 5H17v2.5",
    "M4 7.5v10A2.5 2.5 0 0 0 6.5 20h12a1.5 1.5 0 0 0 1.5-1.5V9a1.5 1.5 0 0 0-1.5-1.5H4",
    "M20 12h-3.5a1.75 1.75 0 0 0 0 3.5H20",
  ],
  plus: ["M12 5v14", "M5 12h14"],
  globe: [
    "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z",
    "M3.5 9h17",
    "M3.5 15h17",
    "M12 3c-2.4 2.5-3.6 5.5-3.6 9s1.2 6.5 3.6 9",
    "M12 3c2.4 2.5 3.6 5.5 3.6 9s-1.2 6.5-3.6 9",
  ],
  down: ["M6.5 9.5l5.5 5.5 5.5-5.5"],
  right: ["M9.5 6.5l5.5 5.5-5.5 5.5"],
  check: ["M5 12.5l4.5 4.5L19 7.5"],
  checkCircle: ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z", "M8.2 12.3l2.6 2.6 5-5.4"],
  settings: [
    "M21.08 10.49L21.08 13.51L18.79 13.69L18 15.61L19.49 17.35L17.35 19.49L15.61 18L13.69 18.79L13.51 21.08" +
      "L10.49 21.08L10.31 18.79L8.39 18L6.65 19.49L4.51 17.35L6 15.61L5.21 13.69L2.92 13.51L2.92 10.49" +
      "L5.21 10.31L6 8.39L4.51 6.65L6.65 4.51L8.39 6L10.31 5.21L10.49 2.92L13.51 2.92L13.69 5.21L15.61 6" +
      "L17.35 4.51L19.49 6.65L18 8.39L18.79 10.31Z",
    "M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6z",
  ],
  download: ["M12 4v11", "M7 10.5l5 5 5-5", "M5 20h14"],
  refresh: ["M19.5 12a7.5 7.5 0 1 1-2.2-5.3", "M17.3 2.7v4h-4"],
  restore: ["M4.5 12a7.5 7.5 0 1 0 2.2-5.3", "M6.7 2.7v4h4"],
  eye: ["M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z", "M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6z"],
  eyeOff: [
    "M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z",
    "M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6z",
    "M4 4l16 16",
  ],
  info: ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z", "M12 11v5.5", "M12 7.6v.01"],
  alert: ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z", "M12 7.5v5.5", "M12 16.4v.01"],
} as const satisfies Record<string, readonly string[]>;

export type IconName = keyof typeof icon_paths;

export function Icon({ name, size = 16 }: { name: IconName; size?: number }) {
  return (
    <svg
      class="icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.75"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {icon_paths[name].map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}
