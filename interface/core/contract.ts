// What the recruitment server sends, exactly: every member it writes is
// here, required unless the server leaves it out at times, and nothing it
// never writes; scripts/check-contract.mjs holds it to the golden snapshot
// the server's tests write. Identifiers are texts compared for equality
// only; dates are ISO 8601 texts.

export type Id = string;
export type IsoDate = string;

export type Decision =
  "Pendiente de revisión" | "Aprobado" | "Rechazado" | "Contratado";

export type AiStatus =
  | "En cola"
  | "Procesando"
  | "Clasificado"
  | "Error IA"
  | "Sin texto"
  | "Sin IA";

export type AiVerdict = "Pre-aprobado" | "Pre-denegado";
export type CriterionWeight = "Prioritario" | "Importante" | "Deseable";

/** A taught criterion as one classification was given it. */
export interface AiCriterionGiven {
  title: string;
  weight: CriterionWeight;
}

/** An earlier verdict of an application, with what it was given. */
export interface AiVerdictRecord {
  verdict: AiVerdict;
  score: number | null;
  model: string | null;
  promptVersion: string | null;
  inputSha256: string | null;
  criteria: AiCriterionGiven[];
  classifiedAt: IsoDate;
}

export type CvOrigin =
  "app" | "importacion" | "sync_local" | "carpeta_servidor";

export type RequirementStatus = "Abierto" | "Cubierto" | "Cancelado";

export type Urgency = "Urgente" | "Media" | "Planificada";

/** The signed-in user as the snapshot carries it. */
export interface CurrentUser {
  id: Id;
  fullName: string;
  jobTitle: string | null;
  isAdmin: boolean;
}

export interface ServerSettings {
  companyName: string;
  hrChiefName: string;
  aiEnabled: boolean;
  aiConfigured: boolean;
  aiModel: string;
  aiFallbackModels: string[];
  aiPreapproveThreshold: number;
}

/** Also the answer of GET /api/ai/queue. */
export interface AiQueue {
  aiEnabled: boolean;
  queued: number;
  processing: number;
  errors: number;
  sinIa: number;
  pausedUntil: IsoDate | null;
  model: string | null;
}

export interface Kpis {
  totalVacancies: number;
  filledVacancies: number;
  remainingVacancies: number;
  coveragePercent: number;
  preselectedOrHired: number;
  aiAgreementRate: number;
  avgProcessDays: number;
  totalProposalsSent: number;
  topBoardName: string;
  topBoardCandidates: number;
  totalCandidates: number;
  psychCompletedCount: number;
}

export interface OtherApplication {
  candidateId: Id;
  positionName: string;
  decision: Decision;
}

/** Scores from 0 to 100; null where that part has not been measured. */
export interface MetricReport {
  technicalSpecsScore: number | null;
  experienceScore: number | null;
  educationCareerScore: number | null;
  psychScore: number | null;
  overallScore: number | null;
  fitVerdict: string;
  aiDetailedReport: string;
}

export interface PsychScores {
  estabilidadEmocional: number;
  toleranciaFaenaAltura: number;
  apegoSeguridadHSEC: number;
  trabajoEquipo: number;
  razonamientoOperativo: number;
}

/** The quick questionnaire's answers, each a whole number from 1 to 5. */
export interface PsychAnswers {
  estabilidad: number;
  tolerancia: number;
  seguridad: number;
  equipo: number;
  razonamiento: number;
}

/** The person's evaluation; members appear as it is sent and completed. */
export interface PsychEvaluation {
  // "No enviada", "Enviada", "Completada" or another state shown unchanged.
  status: string;
  accessCode: string;
  testBatteryName: string;
  scores: PsychScores | null;
  averageScore: number | null;
  aptitudeLevel: string;
  aiPsychObservation: string;
  answers?: PsychAnswers;
  observationSource?: "ia" | "reglas";
  aiModel?: string | null;
  sentAt?: IsoDate;
  completedAt?: IsoDate;
  updatedAt?: IsoDate;
}

export interface ExcelTestRow {
  item: string;
  answer: string;
  score: number;
  concrete: boolean;
}

export interface ExcelTestResult {
  testId: Id;
  testName: string;
  fileName: string;
  // Shown as received, not parsed.
  uploadedAt: string;
  uploadedBy: string;
  answeredCount: number;
  totalQuestions: number;
  concreteCount: number;
  autoComputedScore: number;
  passingScore: number;
  passed: boolean | null;
  // "Resultados Concretos", "Resultados Parciales" or another verdict.
  concreteVerdict: string;
  aiAnalysis: string;
  aiModel: string | null;
  parsedRows: ExcelTestRow[];
}

/** One application: one person applying to one position. */
export interface Candidate {
  id: Id;
  personId: Id;
  fullName: string;
  firstNames: string | null;
  lastNames: string | null;
  documentId: string | null;
  email: string | null;
  phone: string | null;
  age: number | null;
  originLocation: string | null;
  university: string | null;
  career: string | null;
  yearsWorked: number | null;
  specifications: string[];
  languages: string[];
  licenses: string[];
  workHistorySummary: string | null;
  // One application of each person who may be this same one.
  possibleSamePersonIds: Id[];
  otherApplications: OtherApplication[];
  positionId: Id;
  targetRoleTitle: string;
  sourceBoardId: Id;
  sourceBoardName: string;
  requirementId: Id | null;
  createdAt: IsoDate;
  decision: Decision;
  managerScore: number | null;
  managerNotes: string | null;
  evaluatedBy: string | null;
  evaluatedAt: IsoDate | null;
  aiStatus: AiStatus;
  aiVerdict: AiVerdict | null;
  aiAptitudeScore: number | null;
  aiError: string | null;
  aiReason: string | null;
  aiStrengths: string[];
  aiObservations: string[];
  aiAppliedCriteria: string[];
  aiModel: string | null;
  aiClassifiedAt: IsoDate | null;
  // What the verdict was given: a digest of the instructions, the position's profile and
  // the criteria; the SHA-256 of the CV text read; the taught criteria with their weights.
  aiPromptVersion: string | null;
  aiInputSha256: string | null;
  aiCriteria: AiCriterionGiven[];
  // Earlier verdicts, newest first.
  aiHistory: AiVerdictRecord[];
  // Absent until the AI or a test has scored the application.
  metricReport?: MetricReport;
  psychEvaluation: PsychEvaluation;
  // Newest first.
  excelTestResults: ExcelTestResult[];
  cvFileId: Id | null;
  cvFileName: string | null;
  cvPath: string | null;
  cvMissing: boolean;
  cvUploadedAt: IsoDate | null;
  cvUploadedBy: string | null;
  cvOrigin: CvOrigin | null;
}

export interface Position {
  id: Id;
  name: string;
  area: string;
  parentId: Id | null;
  sortOrder: number;
  folderName: string;
  description: string;
  requiredSkills: string;
  technicalSpecifications: string;
  educationProfile: string;
  minYearsExperience: number;
  openRequirementsCount: number;
  candidatesCount: number;
}

/** A staffing requirement. */
export interface JobNeed {
  id: Id;
  positionId: Id;
  title: string;
  department: string;
  status: RequirementStatus;
  urgency: Urgency;
  vacancies: number;
  filledCount: number;
  openedAt: IsoDate;
  targetDaysToFill: number;
  context: string;
  extraSkills: string;
  publishedSourceIds: Id[];
  // The names of those sources, for ids that no longer name one.
  publishedBoards: string[];
}

/** A source of candidates. */
export interface JobBoard {
  id: Id;
  name: string;
  active: boolean;
  folderName: string;
  category: string;
  proposalsSent: number;
  candidatesReceived: number;
  shortlistedCount: number;
  hiredCount: number;
}

export interface BlockedCvFile {
  id: Id;
  originalName: string;
  /** Digest of the deleted file: the same content may not come back to this position. */
  sha256: string;
  positionId: Id;
  deletedBy: string;
  deletedAt: IsoDate;
}

export interface CatalogTest {
  id: Id;
  name: string;
  category: string;
  targetArea: string;
  // The items' texts.
  questions: string[];
  sourceFileName: string | null;
  durationMinutes: number;
  passingScore: number;
  createdAt: IsoDate;
}

export interface StructuredReport {
  recommendation: string;
  concreteSummary: string;
  strengths: string[];
  watchouts: string[];
}

export interface AiMessage {
  id: Id;
  role: "user" | "assistant";
  content: string;
  createdAt: IsoDate;
  vote?: "up" | "down";
  /** What the person who voted wrote about the answer. */
  feedbackNote: string | null;
}

export interface AiConversation {
  id: Id;
  candidateId: Id;
  createdAt: IsoDate;
  // Absent for a conversation that began with a question.
  structuredReport?: StructuredReport;
  messages: AiMessage[];
}

/** The answer of GET /api/state and the `state` of every changing call. */
export interface Snapshot {
  // Grows with every committed change the snapshot shows; never goes back.
  stateVersion: number;
  currentUser: CurrentUser;
  companyName: string;
  hrChiefName: string;
  settings: ServerSettings;
  aiQueue: AiQueue;
  kpis: Kpis;
  candidates: Candidate[];
  positions: Position[];
  jobNeeds: JobNeed[];
  jobBoards: JobBoard[];
  blockedCvFiles: BlockedCvFile[];
  testCatalog: CatalogTest[];
  aiConversations: AiConversation[];
}

/** The snapshot's lists, whose records are keyed by `id`. */
export type SnapshotList =
  | "candidates"
  | "positions"
  | "jobNeeds"
  | "jobBoards"
  | "blockedCvFiles"
  | "testCatalog"
  | "aiConversations";

/** The snapshot's members that are not lists. */
export type SnapshotValue = Exclude<keyof Snapshot, SnapshotList | "stateVersion">;

/**
 * What changed from the snapshot at `since` to the one at `stateVersion`:
 * records sent whole, ids removed, and the other members that changed.
 */
export interface StateDelta {
  stateVersion: number;
  since: number;
  upserts?: { [L in SnapshotList]?: Snapshot[L] };
  removals?: { [L in SnapshotList]?: Id[] };
  values?: { [V in SnapshotValue]?: Snapshot[V] };
}

/**
 * What every changing call answers; many add members of their own. Sent
 * `X-Trevanto-Since`, the server may answer `stateDelta` instead of
 * `state`; the API client then makes `state` of it and the snapshot in hand.
 */
export interface StateAnswer {
  state: Snapshot;
  stateDelta?: StateDelta;
}

// Accounts.

export interface User {
  id: Id;
  fullName: string;
  email: string;
  jobTitle: string | null;
  role: "admin" | "user";
  isAdmin: boolean;
  isActive: boolean;
  createdAt: IsoDate;
  lastSignInAt: IsoDate | null;
}

/** PATCH /api/users/{id}: the account as it now is. */
export interface AccountAnswer extends StateAnswer {
  user: User;
}

/** GET /api/auth/registration: whether the next account is the first (the administrator). */
export interface RegistrationInfo {
  firstAccount: boolean;
}

export type InvitationStatus = "Activa" | "Usada" | "Vencida" | "Revocada";

/** GET /api/invitations: the code itself is shown only once, when it is made. */
export interface Invitation {
  id: Id;
  note: string;
  createdAt: IsoDate;
  createdBy: string | null;
  expiresAt: IsoDate;
  usedAt: IsoDate | null;
  usedBy: string | null;
  revokedAt: IsoDate | null;
  status: InvitationStatus;
}

/** POST /api/invitations. */
export interface NewInvitation {
  id: Id;
  code: string;
  note: string;
  expiresAt: IsoDate;
}

export interface AuthAnswer {
  accessToken: string;
  tokenType: "bearer";
  user: User;
}

/** GET /api/health; a 503 carries the same shape with "error". */
export interface HealthAnswer {
  status: "ok" | "error";
  database: "ok" | "error";
}

// CV files.

export interface CvCheckItem {
  sha256: string;
  positionId: Id;
}

export interface CvCheckResult extends CvCheckItem {
  status: "new" | "duplicate" | "deleted_before" | "erased";
}

export interface CvCheckAnswer {
  results: CvCheckResult[];
}

export interface CvUploadResult {
  message: string;
  candidateId: Id;
  // Absent when the upload put back the missing file of a known CV.
  personId?: Id;
  cvFileId: Id;
  path: string;
}

/** A folder run's uploads come back without the snapshot. */
export interface CvUploadAnswer {
  result: CvUploadResult;
  state?: Snapshot;
  stateDelta?: StateDelta;
}

/** The `detail` of a 409 to an upload. */
export type CvConflict =
  | {
      message: string;
      code: "duplicate";
      existing: { uploadedBy: string; uploadedAt: IsoDate; path: string };
    }
  | {
      message: string;
      code: "deleted_before";
      existing: { deletedBy: string; deletedAt: IsoDate };
    }
  | {
      // The person behind this CV had their data erased.
      message: string;
      code: "erased";
    };

/**
 * A CV whose text or file name holds what was searched: GET /api/search/cv.
 * The snippet is plain text; each matched word stands between U+E000 and
 * U+E001.
 */
export interface CvTextMatch {
  candidateId: Id;
  snippet: string;
  /** Higher is better; the results come best first. */
  rank: number;
}

export interface CvTextSearchAnswer {
  results: CvTextMatch[];
}

/** How many applications went back to the AI's queue. */
export interface RequeueAnswer extends StateAnswer {
  requeued: number;
}

// Records made by a changing call, named by their new id.

export interface CandidateCreateAnswer extends StateAnswer {
  candidate: { id: Id };
}

export interface PositionCreateAnswer extends StateAnswer {
  position: { id: Id };
}

export interface RequirementCreateAnswer extends StateAnswer {
  requirement: { id: Id };
}

// Assessments.

export interface PsychSubmitAnswer extends StateAnswer {
  evaluation: PsychEvaluation;
  // Set when the AI failed and a rule-based reading was kept instead.
  aiWarning?: string;
}

export interface TestCreateAnswer extends StateAnswer {
  test: CatalogTest;
}

export interface TestImportAnswer extends StateAnswer {
  test: CatalogTest;
  isNewTest: boolean;
  aiWarning?: string;
}

/** A workbook without answers only registers its test in the catalogue. */
export type SolvedTestAnswer = StateAnswer & { test: CatalogTest } & (
    | { registeredOnly: true; message: string; aiWarning?: string }
    | {
        registeredOnly: false;
        excelResult: ExcelTestResult;
        aiWarning?: string;
      }
  );

// AI.

export interface EvaluationAnswer extends StateAnswer {
  conversationId: Id;
}

export interface ChatAnswer extends StateAnswer {
  conversationId: Id;
  messageId: Id;
}

export interface AiModel {
  id: string;
  name: string;
  contextLength?: number;
}

export interface AiModelsAnswer {
  models: AiModel[];
}

// Administration.

export interface DatacenterStatus {
  mode: string;
  lastSavedAt: IsoDate | null;
  totalRecords: number;
  candidatesCount: number;
  vacanciesCount: number;
  boardsCount: number;
  criteriaCount: number;
  storagePath: string;
}

/** Made by the server and sent back whole on restore. */
export interface BackupFile {
  version: 1;
  exportedAt?: IsoDate;
  data: Record<string, unknown>;
}

/** Record counts by kind, e.g. `applications`, `positions`. */
export type RecordCounts = Record<string, number>;

/** Without `state`: a large installation's snapshot is loaded apart, after it. */
export interface RestoreAnswer {
  counts: RecordCounts;
  files?: number;
  state?: StateAnswer["state"];
  stateDelta?: StateDelta;
  // People erased since the backup was made, erased again by the restore.
  reErased: number;
}

// Personal data.

/** POST /api/persons/{id}/erase: rows removed per kind. */
export interface EraseAnswer extends StateAnswer {
  erased: Record<string, number>;
}

/** One digest of the erasure register; no personal data stands beside it. */
export interface ErasedCv {
  sha256: string;
  erasedAt: IsoDate;
}

export interface RetentionPerson {
  id: Id;
  fullName: string;
  applications: number;
  lastActivityAt: IsoDate;
}

/** GET /api/privacy/retention-preview: who the retention period erases now. */
export interface RetentionPreview {
  retentionMonths: number;
  cutoff: IsoDate | null;
  persons: RetentionPerson[];
  digest: string;
}

export interface RetentionAnswer extends StateAnswer {
  erased: number;
}

export interface WipeAnswer extends StateAnswer {
  counts: RecordCounts;
  deletedFiles: number;
  demo: boolean;
}

/** An entry by a user names them; one by the system names its actor. */
export type AuditEntry = {
  id: Id;
  at: IsoDate;
  action: string;
  summary: string;
  entityType: string | null;
  entityId: string | null;
  ip: string | null;
  details: unknown;
} & (
  | { userId: Id; userName: string; actorName?: never }
  | { actorName: string; userId?: never; userName?: never }
);

export interface AuditPage {
  items: AuditEntry[];
  total: number;
}
