import type {
  Id,
  PsychAnswers,
  PsychSubmitAnswer,
  SolvedTestAnswer,
  StateAnswer,
  TestCreateAnswer,
  TestImportAnswer,
} from "../contract";
import type { ServerFile } from "../host";
import { call, fetchFile } from "./client";
import { segment } from "./paths";

/** Marks the named test battery as sent to the candidate. */
export function sendPsychTest(
  candidateId: Id,
  testBatteryName: string,
): Promise<StateAnswer> {
  return call("/api/recruitment/psych-tests/send", {
    json: { candidateId, testBatteryName },
  });
}

export function submitPsychTest(
  candidateId: Id,
  answers: PsychAnswers,
): Promise<PsychSubmitAnswer> {
  return call(`/api/recruitment/psych-tests/${segment(candidateId)}/submit`, {
    json: { answers },
  });
}

export interface TestInput {
  name: string;
  category: string;
  targetArea: string;
  durationMinutes: number;
  passingScore: number;
  questions: string[];
}

export function createTest(input: TestInput): Promise<TestCreateAnswer> {
  return call("/api/recruitment/tests", { json: input });
}

export function deleteTest(testId: Id): Promise<StateAnswer> {
  return call(`/api/recruitment/tests/${segment(testId)}`, {
    method: "DELETE",
  });
}

/** A test of the same name is updated rather than added. */
export function importTest(
  file: File,
  customTestName?: string,
): Promise<TestImportAnswer> {
  const form = new FormData();
  form.append("file", file, file.name);
  if (customTestName) form.append("customTestName", customTestName);
  return call("/api/recruitment/tests/import-excel", { form });
}

export interface SolvedTestUpload {
  file: File;
  candidateId: Id;
  testId?: Id;
  // The chosen test's name, or empty.
  testName: string;
}

export function uploadSolvedTest(
  upload: SolvedTestUpload,
): Promise<SolvedTestAnswer> {
  const form = new FormData();
  form.append("file", upload.file, upload.file.name);
  form.append("candidateId", upload.candidateId);
  if (upload.testId) form.append("testId", upload.testId);
  form.append("testName", upload.testName);
  return call("/api/recruitment/tests/upload-excel", { form });
}

/**
 * The blank workbook, or one test's filled in for one candidate. Given a
 * selection, both members are sent, an empty one as an empty value.
 */
export function downloadTestTemplate(of?: {
  testId?: Id;
  candidateId?: Id;
}): Promise<ServerFile> {
  const query = of
    ? `?testId=${encodeURIComponent(of.testId ?? "")}&candidateId=${encodeURIComponent(of.candidateId ?? "")}`
    : "";
  return fetchFile(`/api/tests/excel-template${query}`);
}

export function downloadKpisCsv(): Promise<ServerFile> {
  return fetchFile("/api/reports/kpis-csv");
}
