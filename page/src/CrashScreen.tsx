import { useMemo } from "preact/hooks";
import type { BackendClient } from "./backend/client";
import type { SafeStorage } from "./backend/storage";
import { start_language } from "./i18n/languages";
import { plain_translator } from "./i18n/translate";
import { DiagnosticsUpload } from "./state/diagnostics_upload";
import { Banner } from "./ui/Banner";
import { Button } from "./ui/controls";
import { DiagnosticsButton, DiagnosticsDialog } from "./ui/Diagnostics";

// Drawn when the window's own drawing failed, so it depends on as little as possible: no state of the
// window, no brand (none of its texts names it), a diagnostics upload of its own.
export function CrashScreen(props: { client: BackendClient; storage: SafeStorage; preferred_languages: readonly string[] }) {
  const lang = start_language(props.storage.get("lang"), props.preferred_languages);
  const t = plain_translator(lang);
  const upload = useMemo(() => new DiagnosticsUpload(props.client), [props.client]);
  const restart = () => {
    props.client.restart().then(
      () => {},
      () => {},
    );
  };
  return (
    <div class="app crash" lang={lang}>
      <main class="centered">
        <Banner
          error
          heading
          title={t("eBusy")}
          actions={
            <>
              <Button kind="filled" onClick={restart}>
                {t("restartApp")}
              </Button>
              <DiagnosticsButton upload={upload} t={t} />
            </>
          }
        />
      </main>
      <DiagnosticsDialog upload={upload} t={t} />
    </div>
  );
}
