import { normalize_problem } from "../backend/problem";
import type { AppModel } from "../state/app_model";

// The key form on the welcome screen and in the change-key dialog, and the home alert's Retry for
// tools that did not move to a new key.

export function open_key_dialog(model: AppModel): void {
  model.update({ keyInput: "", keyError: null, dialog: "key" });
}

/** Abandons a running check: it goes on in the back end, but its answer is dropped. */
export function cancel_key_check(model: AppModel): void {
  model.keyGen++;
  model.update({ keyChecking: false, dialog: null });
}

export async function submit_key(model: AppModel): Promise<void> {
  if (model.state.keyChecking) return;
  const gen = ++model.keyGen;
  const hadKey = model.view.hasKey;
  const from = model.state.page;
  const input = model.state.keyInput;
  model.update({ keyChecking: true, keyError: null });
  try {
    await model.client.checkKey(input);
    if (gen !== model.keyGen) return;
    // From here on the key is being stored: a cancel no longer stops it, so the page follows through.
    const failures = await model.client.saveKey(input);
    const failed = Array.isArray(failures) ? failures : [];
    model.update({ failures: failed });
    model.track("desktop_key_checked", "ok");
    model.update({ keyInput: "", modelChoices: null, currentBalance: null, modelsError: null });
    model.update({ bootInfo: await model.client.boot() });
    // Tools still on the old key are named by the home alert; a "✓" would claim the change is done.
    model.go_to(hadKey && failed.length === 0 ? from : "home");
    if (hadKey && failed.length === 0) model.show_toast(`${model.t("chgKey")} ✓`);
    model.refresh_all();
  } catch (rejection) {
    if (gen !== model.keyGen) return;
    const problem = normalize_problem(rejection);
    model.track("desktop_key_checked", problem.type === "api" ? problem.fail : problem.type);
    model.update({ keyError: problem });
  } finally {
    if (gen === model.keyGen) model.update({ keyChecking: false });
  }
}

/** The home alert's Retry: moves the tools that failed to the stored key once more. */
export async function retry_key(model: AppModel): Promise<void> {
  try {
    const failures = await model.client.retryKey();
    model.update({ failures: Array.isArray(failures) ? failures : [] });
    void model.refresh_tools();
  } catch (rejection) {
    model.show_toast(normalize_problem(rejection));
  }
}
