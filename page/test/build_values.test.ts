// @vitest-environment node
import { describe, expect, it } from "vitest";
import { cmake_default, page_build_values } from "../build_values";

const cmake_file = new URL("../../cmake/BuildValues.cmake", import.meta.url);

describe("page_build_values", () => {
  it("takes the key prefix CMake hands over, else the default written in BuildValues.cmake", () => {
    expect(page_build_values({ CALVEDO_KEY_PREFIX: "ov-" }, cmake_file)).toEqual({ key_prefix: "ov-" });
    expect(page_build_values({}, cmake_file)).toEqual({ key_prefix: "cv-" });
    expect(page_build_values({ CALVEDO_KEY_PREFIX: "" }, cmake_file)).toEqual({ key_prefix: "cv-" });
  });

  it.each(["cv", "CV-", "cvx-", "c1-"])("refuses a prefix of another shape: %s", (prefix) => {
    expect(() => page_build_values({ CALVEDO_KEY_PREFIX: prefix }, cmake_file)).toThrow(/two lower-case letters/);
  });

  it("reads a value only from its own set() line", () => {
    const text = 'set(CALVEDO_DOMAIN "x.io" CACHE STRING "")\n# set(CALVEDO_KEY_PREFIX "zz-")\nset(CALVEDO_KEY_PREFIX "ab-" CACHE STRING "")\n';
    expect(cmake_default(text, "CALVEDO_KEY_PREFIX")).toBe("ab-");
    expect(() => cmake_default(text, "CALVEDO_MISSING")).toThrow(/not set/);
  });
});
